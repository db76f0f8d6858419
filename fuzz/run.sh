#!/usr/bin/env bash
# Runs every fuzz target for SECONDS each (default 5) on a scratch copy of its seeds, so the seeds in
# fuzz/corpus stay as they are. Usage: fuzz/run.sh [SECONDS] [TARGET...]; the targets are built in
# build-fuzz (tools/test.sh fuzz). A crash leaves its input in build-fuzz/fuzz-findings/ and fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(scenario calc bank settings grammar words timeline live profile)
findings=build-fuzz/fuzz-findings
mkdir -p "$findings"
status=0
for t in "${targets[@]}"; do
  work=$(mktemp -d)
  echo "== fuzz $t (${seconds}s)"
  if ! build-fuzz/bin/${t}_fuzz "$work" "fuzz/corpus/$t" -max_total_time="$seconds" -rss_limit_mb=2048 \
       -max_len=65536 -timeout=10 -artifact_prefix="$findings/$t-" -print_final_stats=0 2> "$work.log"; then
    tail -40 "$work.log" >&2
    status=1
  else
    grep -E '^(#[0-9]+ +DONE|Done)' "$work.log" | tail -1 || true
  fi
  rm -rf "$work" "$work.log"
done
exit $status
