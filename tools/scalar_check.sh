#!/usr/bin/env bash
# The build a processor without the x86-64 vector kernels gets
# (-DVELMORA_VECTOR_KERNELS=OFF): its objects are checked to hold no AVX
# instruction and no function cloned per processor, then every test runs on it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SCALAR_BUILD_DIR:-build-scalar}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DVELMORA_VECTOR_KERNELS=OFF >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null

# The project's own code: its libraries and programs (system and test
# libraries are linked as the distribution built them).
mapfile -t objects < <(find "$build" -name 'libvelmora_*.a' -o -type f \( -name velmora -o -name velmora-batch \) -perm -u+x)
[ ${#objects[@]} -gt 0 ] || { echo "no libraries or programs in $build" >&2; exit 1; }
status=0
for o in "${objects[@]}"; do
  # AVX instructions are the v-prefixed ones (VEX/EVEX), on xmm, ymm or zmm.
  vector=$(objdump -d --no-show-raw-insn "$o" | awk -F'\t' '$2 ~ /^v[a-z]/ {n++} END {print n + 0}')
  clones=$(nm -C "$o" 2>/dev/null | grep -cE '\.(avx2|avx512f|resolver)\b' || true)
  if [ "$vector" -ne 0 ] || [ "$clones" -ne 0 ]; then
    echo "$o: $vector AVX instructions, $clones processor clones" >&2
    status=1
  fi
done
[ $status -eq 0 ] || exit 1
echo "scalar build: no AVX instruction or processor clone in ${#objects[@]} libraries and programs"

cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs"
