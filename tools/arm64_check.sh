#!/usr/bin/env bash
# The arm64 build: the library, the batch tool and their tests (not the
# window) cross-built with Debian's cross compiler into build-arm64, then
# the tests run under qemu-user through CTest's emulator.
#  1. installs what is missing: the cross compiler, qemu-user and the arm64
#     libraries beside the native ones (multiarch);
#  2. configures with cmake/aarch64-linux-gnu.cmake, builds;
#  3. checks that the programs are arm64 ones and runs the tests under qemu;
#  4. runs one edit of the demo scene, every stage, with the arm64 batch tool
#     and with a native one built without vector kernels, both on their
#     scalar loops (VELMORA_SIMD=scalar), and wants the same bytes in every
#     file written: results must not depend on the processor.
# The two depth filter tests below are left out: their tap-by-tap reference
# over a 303-tap window takes over ten minutes each under emulation. The
# bilateral rows they rest on are checked by DepthBilateral.* all the same.
#   ARM64_BUILD_DIR  build folder (build-arm64)
#   QEMU_CPU         the emulated processor, read by qemu (default: its
#                    "max", with SVE; cortex-a72 has NEON only)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${ARM64_BUILD_DIR:-build-arm64}")
jobs=${JOBS:-$(nproc)}
start=$SECONDS
mark=$SECONDS
lap() {
  echo "== $1: $((SECONDS - mark)) s"
  mark=$SECONDS
}
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
apt_get() {
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -qq -o DPkg::Lock::Timeout=600 "$@"
}
slow_tests='^(FastDepthFilter\.AgreesWithTheTapByTapFilterWithinHalfADisplayLevel|DepthFilterChoice\.TheRunFollowsTheChoice)$'

echo "== packages"
# The native build of step 4 needs what any build needs.
bash tools/deps.sh
host_packages=(crossbuild-essential-arm64 qemu-user-static cmake pkg-config file)
# The C++ runtime and OpenMP for the programs to run with; the rest is what
# tools/deps.sh installs, for arm64. Highway is there for the vector kernels.
arm64_packages=(libc6-dev libstdc++6 libgomp1 libimath-dev libtiff-dev libpng-dev libjpeg-dev zlib1g-dev
                libgtest-dev libhwy-dev libsleef-dev)
updated=0
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $sudo dpkg --add-architecture arm64
  apt_get update
  updated=1
fi
# Debian's libopenexr-dev cannot be installed for two architectures at once
# and the native build needs the amd64 one: its arm64 library is installed,
# its arm64 headers and CMake files are unpacked into the build folder.
# The library package and version that the headers' package asks for.
exr_library() {
  apt-cache show --no-all-versions libopenexr-dev:arm64 2>/dev/null |
    sed -n 's/^Depends:.*\(libopenexr-[0-9][-0-9]*\) (= \([^)]*\)).*/\1 \2/p' | head -1
}
exr=$(exr_library)
if [ -z "$exr" ] && [ $updated -eq 0 ]; then
  apt_get update
  updated=1
  exr=$(exr_library)
fi
[ -n "$exr" ] || { echo "no arm64 OpenEXR library package found" >&2; exit 1; }
read -r exr_runtime exr_version <<<"$exr"
missing=()
for p in "${host_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
for p in "${arm64_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p:arm64" 2>/dev/null | grep -q "install ok installed" || missing+=("$p:arm64")
done
[ "$(dpkg-query -W -f='${Status} ${Version}' "$exr_runtime:arm64" 2>/dev/null)" = "install ok installed $exr_version" ] ||
  missing+=("$exr_runtime:arm64=$exr_version")
if [ ${#missing[@]} -gt 0 ]; then
  [ $updated -eq 1 ] || apt_get update
  apt_get install -y --no-install-recommends "${missing[@]}"
fi

exr_root=$build/openexr-arm64
exr_config=$exr_root/usr/lib/aarch64-linux-gnu/cmake/OpenEXR
if [ "$(cat "$exr_root/version" 2>/dev/null)" != "$exr_version" ]; then
  rm -rf "$exr_root"
  mkdir -p "$exr_root"
  # apt's download user cannot write into a root-owned build folder.
  download=$(mktemp -d)
  chmod 777 "$download"
  (cd "$download" && apt-get -qq download "libopenexr-dev:arm64=$exr_version")
  dpkg-deb -x "$download"/libopenexr-dev_*_arm64.deb "$exr_root"
  rm -rf "$download"
  # Its links lead to the installed arm64 library: the one the tests run with.
  dpkg -L "$exr_runtime:arm64" | grep '/usr/lib/aarch64-linux-gnu/lib.*\.so' | while read -r f; do
    ln -sf "$f" "$exr_root$f"
  done
  echo "$exr_version" >"$exr_root/version"
fi
lap "packages"

echo "== cross build in $build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DVELMORA_BUILD_UI=OFF -DBUILD_TESTING=ON -DOpenEXR_DIR="$exr_config" >/dev/null
emulator=$(sed -n 's/^VELMORA_QEMU_AARCH64:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -x "$emulator" ] || { echo "no qemu-aarch64 found for the tests" >&2; exit 1; }
cmake --build "$build" -j"$jobs" >/dev/null
for exe in "$build/cli/velmora-batch" "$build/tests/image_test"; do
  file -b "$exe" | grep -q 'ARM aarch64' || { echo "$exe is not an arm64 program: $(file -b "$exe")" >&2; exit 1; }
done
lap "cross build"

echo "== tests under $emulator (${QEMU_CPU:-max} processor)"
(
  cd "$build"
  ctest --output-on-failure -j"$jobs" --timeout 900 -E "$slow_tests"
)
lap "tests under qemu"

echo "== the same edit on this processor and on arm64"
native=$build/native
cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DVELMORA_VECTOR_KERNELS=OFF -DVELMORA_BUILD_UI=OFF \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$native" -j"$jobs" --target velmora-batch >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
edit=(--quiet --project "$root/data/demo.prj" --seed 1 --run highlights --run depth --run inpaint --run gloss
      --run retexture --run brdf --set TX_MODE=1 --run retexture --save retexture=glass.pfm --save brdf=brdf.bmp
      --dump dump --save-project edit.prj)
mkdir "$work/native" "$work/arm64"
(cd "$work/native" && VELMORA_SIMD=scalar "$native/cli/velmora-batch" "${edit[@]}")
(cd "$work/arm64" && VELMORA_SIMD=scalar "$emulator" "$build/cli/velmora-batch" "${edit[@]}")
files=$(cd "$work/native" && find . -type f | sort)
[ "$files" = "$(cd "$work/arm64" && find . -type f | sort)" ] || {
  echo "the two runs wrote different files" >&2; diff <(cd "$work/native" && find . -type f | sort) \
  <(cd "$work/arm64" && find . -type f | sort) >&2; exit 1; }
differ=0
while read -r f; do
  cmp -s "$work/native/$f" "$work/arm64/$f" || { echo "arm64 wrote another $f" >&2; differ=1; }
done <<<"$files"
[ $differ -eq 0 ] || exit 1
echo "$(wc -l <<<"$files") files, the same bytes on both processors"
lap "same edit"
echo "== arm64 check passed in $((SECONDS - start)) s"
