#!/usr/bin/env bash
# Runs the built server for a long time with a client that paints spots and reads every
# frame, and checks that its resident memory stays flat after the first second, that no
# frame is torn, that the iterations and the bytes received agree, and that "end" stops
# it in order. Prints the figures.
#
#   scripts/soak.sh [seconds]     (default 600)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
jobs=$(nproc)

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target heatplate server_soak_tests

HEATPLATE_SERVER="$PWD/build/release/driver/heatplate" HEATPLATE_SOAK_SECONDS="$seconds" \
  timeout --kill-after=10 $((seconds + 300)) build/release/tests/server_soak_tests
