#!/usr/bin/env bash
# Fails when a C++ file of the repository is not laid out as .clang-format says, and shows
# how it should be. clang-format 14 (Debian 12's); another version may lay out otherwise.
#
#   scripts/check-format.sh          check every tracked C++ file
#   scripts/check-format.sh --fix    reformat them in place
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=$(command -v clang-format-14 || command -v clang-format) ||
  { echo "check-format.sh: clang-format not found (scripts/install-deps.sh --all)" >&2; exit 2; }
mapfile -t files < <(git ls-files '*.cpp' '*.h')

if [ "${1:-}" = "--fix" ]; then
  "$clang_format" -i --style=file "${files[@]}"
  exit 0
fi

unformatted=()
for f in "${files[@]}"; do
  if ! "$clang_format" --style=file "$f" | cmp -s - "$f"; then
    unformatted+=("$f")
  fi
done
if [ ${#unformatted[@]} -gt 0 ]; then
  for f in "${unformatted[@]}"; do
    "$clang_format" --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - || true
  done
  echo "check-format.sh: ${#unformatted[@]} of ${#files[@]} files are not formatted (scripts/check-format.sh --fix)" >&2
  exit 1
fi
echo "check-format.sh: ${#files[@]} files formatted"
