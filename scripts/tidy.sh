#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy's checks) over the programs' own sources, the server's and
# the viewer's, with the release build's compile_commands.json, in parallel. Any finding
# fails the run. The tests and benchmarks are left out: they double the time, and what
# they do on purpose (comparing doubles' bytes, hooking malloc) is what the checks flag.
#
#   scripts/tidy.sh [BUILD_DIR]     (default build/release, configured if missing)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
if [ ! -f "$build/compile_commands.json" ]; then
  cmake --preset release >/dev/null
  build=build/release
fi

run_tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy) ||
  { echo "tidy.sh: run-clang-tidy not found (scripts/install-deps.sh --all)" >&2; exit 2; }
# Files by their path in the repository: the programs' folders, not tests/, bench/, fuzz/
# or viewer/tests/.
here=$PWD
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$run_tidy" -p "$build" -j "$(nproc)" -quiet -header-filter="^$here/(driver|grid|link|platform|viewer)/" "^$here/(driver|grid|link|platform/posix|viewer/(app|web|files|server|frames))/[^/]+\\.cpp\$" \
  > "$log" 2>&1 || status=$?
files=$(grep -c '^clang-tidy' "$log" || true)
if [ "$status" -ne 0 ]; then
  grep -v '^clang-tidy' "$log" | grep -v 'warnings generated\|Suppressed\|Use -header-filter\|^$' >&2 || true
  echo "tidy.sh: findings in the $files files checked" >&2
  exit 1
fi
echo "tidy.sh: $files files, no findings"
