/*
 * Turns a 16-bit integer or 32-bit float TIFF into a float colour picture. readTiff gathers the
 * header fields in a Layout, refuses what it cannot decode or what the stream looks too short to
 * hold, and only then sizes the output. Tiles or scanlines are next decoded one at a time into a
 * byte buffer, and storeRun spreads that buffer over the picture rows through sampleAt and store.
 * The library's last message ends up in one string, which is appended to the reason handed back.
 */
#include "io/tiff_reader.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/picture_view.h"
#include "io/float_picture.h"
#include "io/tiff_stream.h"

namespace {

// As the deleter of the unique_ptr in readTiff it closes the TIFF on each early return and on
// exceptions too.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

struct Layout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t samples = 1, bits = 0, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    // Two samples still count as grey: store uses the first and drops the second.
    bool grey() const { return samples < 3; }
};

// Stores sample s of pixel x of a row: grey fills all three channels;
// red, green, blue go to elements 2, 1, 0; further samples (alpha) are dropped.
inline void store(ColorF& p, int s, bool grey, float v) {
    if (grey) {
        if (s == 0) p[0] = p[1] = p[2] = v;
    } else if (s < 3) {
        p[2 - s] = v;
    }
}

// i counts samples, not bytes. The memcpy avoids reading a byte buffer through a pointer of
// another type. Floats pass unscaled, while 16-bit values map to 0..1: 65535 gives 1 and 13107
// gives 0.2.
inline float sampleAt(const std::uint8_t* buf, std::size_t i, const Layout& l) {
    if (l.bits == 32) {
        float v;
        std::memcpy(&v, buf + 4 * i, 4);
        return v;
    }
    std::uint16_t v;
    std::memcpy(&v, buf + 2 * i, 2);
    return float(v) * (1.0f / 65535.0f);
}

// A run of n pixels of a row starting at row, holding samples [first,
// first + count) of each pixel, count per pixel in buf.
void storeRun(ColorF* row, std::uint32_t n, const std::uint8_t* buf, int first, int count, const Layout& l) {
    // With interleaved RGB (first 0, count 3), sample 1 of pixel 10 is element 31 of buf. With
    // separate planes count is 1, so pixel 10 is element 10 and first alone names the channel.
    for (std::uint32_t i = 0; i < n; ++i)
        for (int s = 0; s < count; ++s) store(row[i], first + s, l.grey(), sampleAt(buf, std::size_t(i) * count + s, l));
}

}  // namespace

bool readTiff(std::FILE* f, ColorImage& out, std::string& error) {
    // Measured before libtiff moves the stream position. A negative length lets an uncompressed
    // picture past the size check below.
    const std::int64_t fileBytes = bytesLeft(f);
    // Declared before tif so that it is destroyed after it: the error handler may still write here
    // while the TIFF closes.
    std::string messages;
    std::unique_ptr<TIFF, TiffCloser> tif(openTiffStream(f, "r", messages));
    if (!tif) {
        error = "the TIFF file does not open" + (messages.empty() ? std::string() : ": " + messages);
        return false;
    }
    TIFF* t = tif.get();
    Layout l;
    std::uint16_t photometric = 0, compression = COMPRESSION_NONE;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    // Without the tag the colour model follows from the sample count, which then agrees with the
    // check on photometric below.
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;

    const bool isFloat = l.format == SAMPLEFORMAT_IEEEFP && l.bits == 32;
    const bool isShort = l.format == SAMPLEFORMAT_UINT && l.bits == 16;
    if (!isFloat && !isShort) {
        error = "only 32-bit float and 16-bit TIFF pictures are read, not " + std::to_string(l.bits) + "-bit " +
                (l.format == SAMPLEFORMAT_IEEEFP ? "float" : l.format == SAMPLEFORMAT_INT ? "signed" : "integer") + " ones";
        return false;
    }
    // Palettes, inverted grey and YCbCr stop here, since storeRun copies values without any colour
    // conversion.
    if (l.samples < 1 || l.samples > 16 ||
        (l.grey() ? photometric != PHOTOMETRIC_MINISBLACK : photometric != PHOTOMETRIC_RGB)) {
        error = "the TIFF picture has " + std::to_string(l.samples) +
                " samples a pixel in a colour model this program does not read";
        return false;
    }
    if (!pictureSizeAllowed(l.width, l.height)) {
        error = "the TIFF picture size " + std::to_string(l.width) + " x " + std::to_string(l.height) +
                " is not one this program takes";
        return false;
    }
    // Bytes of the decoded picture, counted in 64 bits: 4000 x 3000 with three float samples is
    // 144,000,000. Uncompressed data must fit in the file as it is; compressed data gets a looser
    // test.
    const std::uint64_t raw = std::uint64_t(l.width) * l.height * l.samples * (l.bits / 8);
    const bool plausible = compression == COMPRESSION_NONE ? (fileBytes < 0 || raw <= std::uint64_t(fileBytes))
                                                           : compressedSizePlausible(raw, fileBytes);
    if (!plausible) {
        error = "the TIFF file holds fewer pixels than its size says";
        return false;
    }
    // Separate planes take one pass per sample with one value per pixel; interleaved data takes a
    // single pass with all the samples together.
    const int planes = l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
    const int perPixel = l.planar == PLANARCONFIG_SEPARATE ? 1 : l.samples;

    try {
        out.resize(std::int32_t(l.width), std::int32_t(l.height));
        const PictureView<ColorF> picture = viewOf(out);
        if (TIFFIsTiled(t)) {
            std::uint32_t tw = 0, th = 0;
            TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
            TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
            const tmsize_t tileBytes = TIFFTileSize(t);
            // storeRun indexes the buffer by the full tile size, so a smaller tileBytes would make
            // it read past the end. A 256 x 256 tile of interleaved float RGB needs 786,432 bytes.
            if (tw == 0 || th == 0 || tileBytes <= 0 ||
                std::uint64_t(tileBytes) < std::uint64_t(tw) * th * perPixel * (l.bits / 8)) {
                error = "the TIFF tiles are damaged" + (messages.empty() ? std::string() : ": " + messages);
                return false;
            }
            std::vector<std::uint8_t> buf(static_cast<std::size_t>(tileBytes));
            for (int p = 0; p < planes; ++p)
                for (std::uint32_t ty = 0; ty < l.height; ty += th)
                    for (std::uint32_t tx = 0; tx < l.width; tx += tw) {
                        const ttile_t tile = TIFFComputeTile(t, tx, ty, 0, std::uint16_t(p));
                        if (TIFFReadEncodedTile(t, tile, buf.data(), tileBytes) < 0) {
                            error = "a TIFF tile does not decode" + (messages.empty() ? std::string() : ": " + messages);
                            return false;
                        }
                        // Tiles at the right and bottom edges reach beyond the picture and are cut
                        // there. With width 1000 and tiles of 256, the last column starts at 768
                        // and gives 232 pixels, yet its rows still lie a full tile width apart in
                        // buf.
                        const std::uint32_t n = std::min(tw, l.width - tx);
                        for (std::uint32_t r = 0; r < th && ty + r < l.height; ++r)
                            storeRun(picture.row(int(ty + r)) + tx, n,
                                     buf.data() + std::size_t(r) * tw * perPixel * (l.bits / 8), p, perPixel, l);
                    }
        } else {
            const tmsize_t lineBytes = TIFFScanlineSize(t);
            if (lineBytes <= 0 || std::uint64_t(lineBytes) < std::uint64_t(l.width) * perPixel * (l.bits / 8)) {
                error = "the TIFF rows are damaged" + (messages.empty() ? std::string() : ": " + messages);
                return false;
            }
            std::vector<std::uint8_t> buf(static_cast<std::size_t>(lineBytes));
            // Rows are asked for in rising order within a plane because libtiff cannot jump freely
            // between the scanlines of a compressed strip.
            for (int p = 0; p < planes; ++p)
                for (std::uint32_t y = 0; y < l.height; ++y) {
                    if (TIFFReadScanline(t, buf.data(), y, std::uint16_t(p)) < 0) {
                        error = "a TIFF row does not decode" + (messages.empty() ? std::string() : ": " + messages);
                        return false;
                    }
                    storeRun(picture.row(int(y)), l.width, buf.data(), p, perPixel, l);
                }
        }
    } catch (const std::bad_alloc&) {
        error = "not enough memory for the picture";
        return false;
    }
    return true;
}
