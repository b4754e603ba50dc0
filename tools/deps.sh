#!/usr/bin/env bash
# Installs the Debian packages that are missing, without their recommends.
#   tools/deps.sh          what building and running the programs need
#   tools/deps.sh --all    that, and what the tests, benchmarks, fuzzing and
#                          the package check add
set -euo pipefail
# The About dialog and its system-menu entry are Chinese: a CJK font keeps
# them legible. CPack's Debian packages need file.
build_packages=(build-essential cmake pkg-config qt6-base-dev libgl-dev libsleef-dev
                libopenexr-dev libtiff-dev libpng-dev zlib1g-dev libjpeg-dev fonts-wqy-microhei file)
# pfstools, openexr, libtiff-tools and imagemagick write the pictures that the
# reader tests check against (each test skips without its tool); without
# recommends pfstools no longer brings octave and Qt 5.
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev pfstools xvfb xauth
               clang libclang-rt-dev libomp-dev
               desktop-file-utils appstream groff-base openbox xdotool imagemagick
               openexr libtiff-tools python3)
packages=("${build_packages[@]}")
case "${1:-}" in
  "") ;;
  --all) packages+=("${test_packages[@]}") ;;
  *) echo "usage: $0 [--all]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
