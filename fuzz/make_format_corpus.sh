#!/usr/bin/env bash
# How the seed files of the pictures and eight_bit targets were made: by
# other programs than Velmora, from one small PFM. Needs pfstools, openexr
# (exrmaketiled), imagemagick and libtiff-tools. Their output may differ by
# version in bytes that do not matter; the committed files are what these
# commands wrote with Debian 12's packages.
set -euo pipefail
cd "$(dirname "$0")/corpus"
mkdir -p pictures eight_bit
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 - "$tmp/small.pfm" pictures/grey_big_endian_8x4.pfm <<'PY'
import struct, sys
w, h = 8, 4
data = b"".join(struct.pack("<3f", 0.1 * x, 0.05 * y + 0.01, 0.5) for y in range(h) for x in range(w))
open(sys.argv[1], "wb").write(b"PF\n%d %d\n-1\n" % (w, h) + data)
grey = b"".join(struct.pack(">f", 0.1 * x + 0.02 * y) for y in range(h) for x in range(w))
open(sys.argv[2], "wb").write(b"Pf\n%d %d\n1.0\n" % (w, h) + grey)
PY
cp "$tmp/small.pfm" pictures/colour_8x4.pfm
for c in NO ZIP PIZ RLE; do pfsinpfm "$tmp/small.pfm" | pfsoutexr --compression $c "pictures/half_${c,,}_8x4.exr"; done
pfsinpfm "$tmp/small.pfm" | pfsoutexr --float32 --compression ZIPS pictures/float_zips_8x4.exr
exrmaketiled -t 4 4 pictures/half_zip_8x4.exr pictures/tiled_4x4_8x4.exr >/dev/null
# ImageMagick warns about a predictor tag; the files are whole.
convert-im6.q16 "$tmp/small.pfm" -define quantum:format=floating-point -depth 32 -compress none pictures/float_8x4.tif 2>/dev/null || true
tiffcp -c zip -t -w 16 -l 16 pictures/float_8x4.tif pictures/float_tiled_zip_8x4.tif
convert-im6.q16 "$tmp/small.pfm" -depth 16 -compress lzw pictures/short_lzw_8x4.tif 2>/dev/null || true
convert-im6.q16 -size 4x3 gradient:red-blue eight_bit/rgb_4x3.png
convert-im6.q16 -size 4x3 gradient:white-black -alpha copy eight_bit/rgba_4x3.png
convert-im6.q16 -size 4x3 gradient: -depth 16 eight_bit/grey16_4x3.png
convert-im6.q16 -size 4x3 gradient:red-blue PNG8:eight_bit/palette_4x3.png
convert-im6.q16 eight_bit/rgba_4x3.png eight_bit/alpha_4x3.bmp
convert-im6.q16 eight_bit/rgb_4x3.png -quality 90 eight_bit/texture_4x3.jpg
