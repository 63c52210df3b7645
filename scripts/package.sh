#!/usr/bin/env bash
# Builds the packages into build/packages:
#   heatplate_<version>_amd64.deb   the server and the viewer (release preset), with the
#                                   run-time libraries they link declared as dependencies
#   heatplate_<version>_arm64.deb   the same for 64-bit ARM Linux (arm64 preset)
#   heatplate-<version>-win32.zip   heatplate.exe, heatplate-view.exe, start-heatplate.cmd
#                                   and a README for Windows users (windows preset)
#
#   scripts/package.sh [deb] [arm64] [zip]   (default all three)
# Expects what scripts/install-deps.sh installs (--all for the cross builds' packages).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
out=$PWD/build/packages
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(deb arm64 zip)

mkdir -p "$out"
for kind in "${kinds[@]}"; do
  case $kind in
    deb) preset=release ;;
    arm64) preset=arm64 ;;
    zip) preset=windows ;;
    *) echo "package.sh: unknown package kind '$kind' (deb, arm64 or zip)" >&2; exit 2 ;;
  esac
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >/dev/null
  cpack --config "build/$preset/CPackConfig.cmake" -B "$out" | grep -E '^CPack: - package: ' || {
    echo "package.sh: cpack failed for $kind" >&2
    exit 1
  }
done
