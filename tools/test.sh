#!/usr/bin/env bash
# Builds and runs the whole test suite. Usage: tools/test.sh [release|asan|tsan|fuzz]...  (default: release)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

jobs=$(nproc)
run_suite() {
  local kind=$1 dir=build-$1 sanitize=""
  case "$kind" in
    release) ;;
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
  echo "== $kind build"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVX_SANITIZE="$sanitize" \
        -DTVX_BUILD_BENCH=$([ "$kind" = release ] && echo ON || echo OFF) >/dev/null
  env "${env[@]}" cmake --build "$dir" -j "$jobs"
  echo "== $kind tests"
  env "${env[@]}" ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

# fuzz: every libFuzzer target (fuzz/), built with clang in build-fuzz, run a few seconds on its seeds.
run_fuzz() {
  echo "== fuzz build"
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ -DTVX_FUZZ=ON -DTVX_BUILD_TESTS=OFF -DTVX_BUILD_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j "$jobs" --target fuzzers
  echo "== fuzz runs"
  bash fuzz/run.sh "${TVX_FUZZ_SECONDS:-5}"
}

kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(release)
for k in "${kinds[@]}"; do
  if [ "$k" = fuzz ]; then run_fuzz; else run_suite "$k"; fi
done
