#!/usr/bin/env bash
# Builds and runs the whole test suite. Usage: tools/test.sh [release|asan|tsan|fuzz]...  (default: release)
#
# Each kind has its own build folder (build-release, build-asan, build-tsan, build-fuzz), configured
# with every option it relies on, so the demo's folder or an earlier configure never changes what is
# tested. Quiet: the full build and test output is kept in the build folder (build.log, test.log);
# failures and warnings are shown. TVX_JOBS sets the parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib/quiet.sh
bash tools/install-deps.sh

jobs=${TVX_JOBS:-$(nproc)}
run_suite() {
  local kind=$1 dir=build-$1 sanitize="" bench=OFF
  case "$kind" in
    release) bench=ON ;;
    asan) sanitize=address ;;
    tsan) sanitize=thread ;;
    *) echo "test.sh: unknown build kind '$kind' (release, asan or tsan)" >&2; exit 2 ;;
  esac
  # Sanitizer settings apply to the build too: it runs our own tools (panel art, voice bank).
  local env=()
  [ "$kind" = asan ] && env=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
                             LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0
                             UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
  [ "$kind" = tsan ] && env=(TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tools/tsan.supp)
  mkdir -p "$dir"
  : >"$dir/build.log"
  quiet_step "$dir/build.log" "== $kind: configure" \
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVX_SANITIZE="$sanitize" \
          -DTVX_BUILD_TESTS=ON -DTVX_BUILD_BENCH=$bench
  quiet_step "$dir/build.log" "== $kind: build ($jobs jobs; log: $dir/build.log)" \
    env "${env[@]}" cmake --build "$dir" -j "$jobs"
  : >"$dir/test.log"
  local status=0
  quiet_step "$dir/test.log" "== $kind: tests (log: $dir/test.log)" \
    env "${env[@]}" ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" --timeout 300 ||
    status=$?
  # ctest's summary: "100% tests passed, 0 tests failed out of 709".
  local summary
  summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of' "$dir/test.log" | tail -n 1)
  [ "$status" = 0 ] && echo "$summary"
  if [[ $summary =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  fi
  return "$status"
}

# fuzz: every libFuzzer target (fuzz/), built with clang in build-fuzz, run a few seconds on its seeds.
run_fuzz() {
  mkdir -p build-fuzz
  : >build-fuzz/build.log
  quiet_step build-fuzz/build.log "== fuzz: configure" \
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
          -DCMAKE_CXX_COMPILER=clang++ -DTVX_FUZZ=ON -DTVX_BUILD_TESTS=OFF -DTVX_BUILD_BENCH=OFF
  quiet_step build-fuzz/build.log "== fuzz: build ($jobs jobs; log: build-fuzz/build.log)" \
    cmake --build build-fuzz -j "$jobs" --target fuzzers
  echo "== fuzz: runs"
  bash fuzz/run.sh "${TVX_FUZZ_SECONDS:-5}"
}

passed=0
failed=0
kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(release)
for k in "${kinds[@]}"; do
  if [ "$k" = fuzz ]; then run_fuzz; else run_suite "$k"; fi
done
# One closing line over every suite that ran.
echo "$passed passed, $failed failed"
