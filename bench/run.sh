#!/usr/bin/env bash
# Runs every benchmark and prints the ratio lines last:
#   step/floor, step/access, encode/floor (the ones to read), step/traffic, encode/traffic,
#   numpy/step
#                                               (heatplate-bench, one run)
#   e2e/parts, tiempo/step, peak_rss_mb         (e2e.sh, one run)
#
#   bench/run.sh                builds the release preset (which builds the benchmarks), then runs
#   bench/run.sh BUILD_DIR      runs the tools already built in BUILD_DIR
#
# Needs GNU time and, for numpy/step, Debian's python3-numpy (scripts/install-deps.sh --all).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ge 1 ]; then
  build=$1
else
  build=$here/build/release
  (cd "$here" && cmake --preset release >/dev/null && cmake --build --preset release >/dev/null)
fi

out=$(mktemp)
trap 'rm -f "$out"' EXIT

"$build/bench/heatplate-bench" | tee "$out"
echo
"$here/bench/e2e.sh" "$build" | tee -a "$out"

echo
echo "== ratios =="
grep -E '^paths compiled' "$out"
grep -E '^(step/floor|step/access|encode/floor|step/traffic|encode/traffic|numpy/step|e2e/parts|tiempo/step|peak_rss_mb)' "$out"
