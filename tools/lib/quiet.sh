# Shared by the setup scripts: run a step quietly, keep its whole output in a log file, and show what
# matters when it fails (the compiler's or the test's own words, not the whole log).
#
#   quiet_step LOG TITLE command...   runs the command with all output added to LOG; on failure prints
#                                     the failing part of LOG and the path, and returns its status.

# The part of a log worth showing when a step failed: ninja's FAILED blocks, ctest's failed tests with
# their output, apt's errors; else its last lines.
failure_excerpt() {
  local log=$1
  if grep -q '^FAILED: ' "$log"; then
    awk '/^FAILED: /{on=1} /^\[[0-9]+\/[0-9]+\] /{on=0} on' "$log" | head -n 150
  elif grep -qE '\*\*\*(Failed|Exception|Timeout)|Not Run|No tests were found' "$log"; then
    awk '/\*\*\*(Failed|Exception|Timeout)|Not Run/{on=1; print; next}
         /^ *[0-9]+\/[0-9]+ Test +#/{on=0} on' "$log" | head -n 200
    sed -n '/tests passed/,$p' "$log"
  elif grep -qE '^(E:|error|CMake Error)' "$log"; then
    grep -E '^(E:|error|CMake Error)' "$log" -A5 | head -n 60
  else
    tail -n 30 "$log"
  fi
}

quiet_step() {
  local log=$1 title=$2
  shift 2
  mkdir -p "$(dirname "$log")"
  printf '%s ... ' "$title"
  local status=0
  local start
  start=$(($(wc -l <"$log" 2>/dev/null || echo 0) + 1))
  "$@" >>"$log" 2>&1 || status=$?
  if [ "$status" = 0 ]; then
    echo "ok"
    # Warnings are shown even when the step succeeds: the build is meant to have none.
    tail -n "+$start" "$log" | grep -E 'warning: |CMake Warning' | sort -u | head -n 20 || true
  else
    echo "FAILED (exit $status; full log: $log)"
    tail -n "+$start" "$log" >"$log.step"
    failure_excerpt "$log.step"
    rm -f "$log.step"
  fi
  return "$status"
}

# Where ccache is installed, a build in any clone or folder reuses what another folder compiled: paths
# are hashed relative to the checkout.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
