#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer,
# libFuzzer) and runs them for a given time each.
#   tools/fuzz.sh TARGET|all SECONDS      TARGET: rgbe, bmp, project, pictures or eight_bit
# Fails on any crash, leak, timeout (10 s per input) or allocation over 2 GB.
# Several targets run side by side; the seed files in fuzz/corpus/<target>
# are never written, new inputs go to build-fuzz/corpus/<target>.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ $# -ne 2 ]; then
  echo "usage: $0 TARGET|all SECONDS" >&2
  exit 2
fi
what=$1
seconds=$2

build=$(realpath -m "${FUZZ_BUILD_DIR:-$root/build-fuzz}")
cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

if [ "$what" = all ]; then
  targets=()
  for src in fuzz/fuzz_*.cpp; do
    name=$(basename "$src" .cpp)
    targets+=("${name#fuzz_}")
  done
else
  targets=("$what")
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

run_one() {
  local t=$1 exe=$build/fuzz_$1
  [ -x "$exe" ] || { echo "no fuzz target '$t'" >&2; return 2; }
  local corpus=$build/corpus/$t artifacts=$build/artifacts/$t/
  mkdir -p "$corpus" "$artifacts"
  local seeds=()
  [ -d "$root/fuzz/corpus/$t" ] && seeds=("$root/fuzz/corpus/$t")
  # What the fuzzers once found is run again each time, under the same limits.
  [ -d "$root/tests/regressions/$t" ] && seeds+=("$root/tests/regressions/$t")
  local dict=()
  [ -f "$root/fuzz/$t.dict" ] && dict=(-dict="$root/fuzz/$t.dict")
  "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 \
         -print_final_stats=1 "${dict[@]}" -artifact_prefix="$artifacts" "$corpus" "${seeds[@]}" \
         </dev/null >"$build/$t.log" 2>&1
}

declare -A pids
for t in "${targets[@]}"; do
  run_one "$t" & pids[$t]=$!
done

status=0
for t in "${targets[@]}"; do
  rc=0
  wait "${pids[$t]}" || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$t.log" | tail -1)
  if [ "$rc" -eq 0 ]; then
    echo "fuzz $t: ${runs:-?} executions in ${seconds} s, no failure"
  else
    echo "fuzz $t: FAILED (exit $rc) after ${runs:-?} executions; log $build/$t.log, input in $build/artifacts/$t/"
    grep -E 'ERROR: |SUMMARY: |FUZZ CHECK FAILED|runtime error' "$build/$t.log" | head -5 || true
    status=1
  fi
done
exit $status
