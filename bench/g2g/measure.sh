#!/usr/bin/env bash
# The whole gate-to-gate flight in virtual time: wall time, CPU time and the host's peak memory
# (resident set, both gauge modules loaded, the voice bank in memory, text voice input so no speech
# model), over a few runs.
#
#   bash bench/g2g/measure.sh [BUILD_DIR] [RUNS]     (default: build-release, 3 runs)
#
# BUILD_DIR must hold a Release build with the voice bank (cmake --build BUILD_DIR). Targets:
# processor time (user + sys) at most 0.54 s (10,000 times real time for the 90 minutes), peak memory
# at most 60 MB. The machine's load counts: run it on a quiet machine, and read user + sys rather than
# the wall time when it is not.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=${1:-build-release}
runs=${2:-3}
[ -x "$build/bin/tarvex-sim" ] || { echo "measure: no $build/bin/tarvex-sim (build it first)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "measure: needs /usr/bin/time (apt-get install time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-4s %9s %9s %9s %10s\n' run wall_s user_s sys_s peak_MB
walls=()
for i in $(seq 1 "$runs"); do
  rm -rf "$work/appdata"
  (cd "$build" && TVX_APPDATA="$work/appdata" TVX_WINDOWS_DIR="$work/windows" TVX_TRACKER_HOST= /usr/bin/time -v -o "$work/time.txt" \
     ./bin/tarvex-sim run "$root/scenarios/gate-to-gate.flight" --quiet --timeline "$work/timeline.jsonl")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,p,":"); s=0; for(k=1;k<=n;k++) s=s*60+p[k]; print s}' \
         "$work/time.txt")
  user=$(awk -F': ' '/User time/ {print $2}' "$work/time.txt")
  sys=$(awk -F': ' '/System time/ {print $2}' "$work/time.txt")
  rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2/1024}' "$work/time.txt")
  printf '%-4s %9s %9s %9s %10s\n' "$i" "$wall" "$user" "$sys" "$rss"
  walls+=("$wall")
done
median=$(printf '%s\n' "${walls[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
frames=$(grep -o '"frames":[0-9]*' "$work/timeline.jsonl" | tail -1 | cut -d: -f2)
echo "median wall time ${median} s for ${frames} frames ($(awk -v f="$frames" 'BEGIN {printf "%.0f", f*0.055/60}') simulated minutes)"
