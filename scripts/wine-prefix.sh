#!/usr/bin/env bash
# Makes the wine prefix the Windows build's tests run in, once: wine's first start in a
# new prefix takes many seconds, which no single test should have to wait out.
#
#   scripts/wine-prefix.sh DIR
set -euo pipefail
prefix=$(realpath -m "${1:?usage: $0 DIR}")  # wine takes absolute paths only
export WINEPREFIX=$prefix WINEDEBUG=-all
# No Mono or Gecko: console programs need neither, and asking for them would wait.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  wineboot --init >/dev/null 2>&1
fi
# Returns once the prefix is written out and its wine server has ended.
wineserver --wait
