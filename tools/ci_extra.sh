#!/usr/bin/env bash
# The slower checks, run after the normal build and tests:
#  1. the whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer,
#     the callers' preconditions checked (VELMORA_ASSERT);
#  2. the tests of the background save built with ThreadSanitizer, so the save
#     worker and the window's painting are checked for races;
#  3. every fuzz target for FUZZ_SECONDS (60) seconds.
# Stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}
# Test executables that run the background save and the other commands the
# window runs on a worker (the tone mapping's rendering, the matte's histogram),
# and undo around them.
tsan_targets=(${VELMORA_TSAN_TESTS:-ui_save_result_test ui_save_race_test ui_command_runner_test ui_tone_map_page_test ui_alpha_map_page_test ui_undo_redo_test})
start=$SECONDS
mark=$SECONDS
lap() {
  echo "== $1: $((SECONDS - mark)) s"
  mark=$SECONDS
}

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build of every test"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON -DVELMORA_ASSERTIONS=ON >/dev/null
cmake --build build-asan -j"$jobs" >/dev/null
(
  cd build-asan
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs"
)
lap "sanitizer test suite"

echo "== ThreadSanitizer build of the background-save tests"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TSAN=ON >/dev/null
available=$(cmake --build build-tsan --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p')
built=()
for t in "${tsan_targets[@]}"; do
  if grep -qx "$t" <<<"$available"; then
    built+=("$t")
  else
    echo "no test target $t in this build: not run under ThreadSanitizer"
  fi
done
if [ ${#built[@]} -gt 0 ]; then
  cmake --build build-tsan -j"$jobs" --target "${built[@]}" >/dev/null
  for t in "${built[@]}"; do
    exe=$(find build-tsan -type f -name "$t" -perm -u+x | head -1)
    # One thread per pixel loop: the OpenMP runtime is not instrumented, and
    # the races looked for are between the save worker and the window.
    (
      cd "$(dirname "$exe")"
      OMP_NUM_THREADS=1 QT_QPA_PLATFORM=offscreen \
      TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tools/tsan.supp ${TSAN_OPTIONS:-}" "./$t"
    )
  done
fi
lap "thread sanitizer tests"

echo "== fuzzing, ${fuzz_seconds} s per target"
bash tools/fuzz.sh all "$fuzz_seconds"
lap "fuzzing"

echo "== extra checks passed in $((SECONDS - start)) s"
