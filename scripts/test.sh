#!/usr/bin/env bash
# Builds and runs every test: the native build, the sanitizer builds, the Windows build
# under wine and the 64-bit ARM build under qemu. Expects what scripts/install-deps.sh
# --all installs.
# Ends with a bounded fuzzing run and a short soak, whose lengths in seconds are
# HEATPLATE_FUZZ_SECONDS (default 120) and HEATPLATE_SOAK_SECONDS (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
# Any failure ends the run (set -e); each stage begun has passed the one before it.
stages=0
stage_began=$SECONDS
stage_took() { ((stages == 0)) || printf -- '--- took %d s\n' $((SECONDS - stage_began)); }
stage() {
  stage_took
  stages=$((stages + 1))
  stage_began=$SECONDS
  printf '\n=== %s\n' "$*"
}

# The tests the last ctest run in TREE skipped, each with the reason it gave: what a
# platform or an emulator cannot take is said, not hidden in a count.
print_skipped() {
  awk '/^\[ RUN      \] / { name = $4 } /: Skipped$/ { getline reason; printf "  skipped %s: %s\n", name, reason }' \
    "$1"/Testing/Temporary/LastTest*.log 2>/dev/null | sort -u
}

stage "layout of the C++ code (clang-format)"
scripts/check-format.sh

stage "clang-tidy over the programs' sources"
cmake --preset release >/dev/null
scripts/tidy.sh build/release

stage "native build and tests"
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

stage "ThreadSanitizer: the server end to end, the flood included, and the viewer"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
# The end-to-end tests of the server, by their label; a label that names nothing fails.
ctest --preset tsan -j "$jobs" -L '^server_e2e$' --no-tests=error
# The viewer: its reading thread and its PNG writer, the page in the browser included.
ctest --preset tsan -j "$jobs" -L viewer

stage "AddressSanitizer and UndefinedBehaviorSanitizer: every test, the fault tests included"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

stage "Windows build under wine: unit tests, the server and the viewer end to end, the page, frames and grid against Linux"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
# One prefix for every wine test, made before any of them starts, and one wine server
# kept for the whole stage: a server that ends between two short-lived test programs can
# reset the connection of the next one to start.
wine_prefix=$(sed -n 's/^HEATPLATE_WINEPREFIX:PATH=//p' build/windows/CMakeCache.txt)
scripts/wine-prefix.sh "$wine_prefix"
WINEPREFIX=$wine_prefix wineserver -p
trap 'WINEPREFIX=$wine_prefix wineserver -k 2>/dev/null || true' EXIT
# The session's first programs start wine's own services; a test started alongside them
# can hang at its exit, so one program runs alone first.
WINEPREFIX=$wine_prefix WINEDEBUG=-all timeout 120 wine cmd /c exit >/dev/null 2>&1 || true
# A test that fails for wine's own reasons (a lost connection to its server) gets one
# more run; a fault of the program fails both.
wine_retry=(--repeat until-pass:2)
ctest --preset windows -j "$jobs" "${wine_retry[@]}"
# The end-to-end tests and the comparison with the Linux build run in the native tree,
# whose harness starts heatplate.exe under wine.
cmake --preset release -DHEATPLATE_WINDOWS_BUILD_DIR="$PWD/build/windows" >/dev/null
cmake --build --preset release -j "$jobs"
# heatplate.exe and heatplate-view.exe under wine: the server's end-to-end tests, its frames
# and grid against Linux's, the viewer's end-to-end tests and the page in Chromium.
ctest --preset windows-server -j "$jobs" "${wine_retry[@]}"
print_skipped build/release

stage "64-bit ARM build under qemu: unit tests, the server and the viewer end to end, frames and grid against x86-64"
# Emulation makes every instruction cost many, so this stage runs what another
# architecture can get wrong: all the unit tests, the server's and the viewer's (the
# grid's figures bit for bit, every kernel path against the one-cell model over thousands
# of steps, the frame byte of every special value, the machine code free of fused
# multiply-adds), the end-to-end tests against the arm64 server and viewer, and the
# server's first 100 frames and its grid digest after 3,000 steps against the native
# build's (which the stage above holds the Windows build to as well). The sanitizers,
# fuzzing, the soak, the page in Chromium (run once, against the Windows programs) and
# the benchmarks stay native: the code they test is the same on every architecture, and
# under qemu they would run many times as long and measure the emulator.
cmake --preset arm64 >/dev/null
cmake --build --preset arm64 -j "$jobs"
ctest --preset arm64 -j "$jobs"
# The end-to-end tests and the comparison run in the native tree, whose harness starts
# the arm64 programs under qemu.
cmake --preset release -DHEATPLATE_ARM64_BUILD_DIR="$PWD/build/arm64" >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset arm64-server -j "$jobs"
print_skipped build/release

stage "packages: each installed into a fresh tree and run (the arm64 one under qemu, the Windows archive under wine)"
scripts/package.sh deb arm64 zip
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
WINEPREFIX=$wine_prefix tests/installed_package_test.sh "build/packages/heatplate_${version}_amd64.deb" \
  "build/packages/heatplate_${version}_arm64.deb" "build/packages/heatplate-${version}-win32.zip"

stage "fuzzing the message handling (libFuzzer, ${HEATPLATE_FUZZ_SECONDS:-120} s)"
scripts/fuzz.sh "${HEATPLATE_FUZZ_SECONDS:-120}"

stage "soak (${HEATPLATE_SOAK_SECONDS:-60} s)"
scripts/soak.sh "${HEATPLATE_SOAK_SECONDS:-60}"

stage_took
printf '\nstages: %d passed, 0 failed in %d s\n' "$stages" "$SECONDS"
