#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks need, from Debian's packages
# (and playwright-core from npm for the browser tests). Safe to run again: apt-get and npm
# skip what is already there.
#
#   scripts/install-deps.sh          server and viewer (native build)
#   scripts/install-deps.sh --all    plus the Windows and 64-bit ARM cross builds, wine, qemu,
#                                    chromium, fuzzing, numpy, clang-format and clang-tidy, the
#                                    Python package's websockets and pytest, and matplotlib and
#                                    Jupyter's kernel and client for the examples
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

want_all=0
[ "${1:-}" = "--all" ] && want_all=1

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"

base=(build-essential cmake ninja-build pkg-config git
      libgtest-dev libgmock-dev libbenchmark-dev
      libboost-dev libcli11-dev libstb-dev  # the viewer's header-only libraries, for every build
      libpng-dev time  # libpng: the viewer's tests decode its snapshots with it
      libssl-dev openssl  # the page over TLS; openssl makes a certificate (the README's recipe)
      dpkg-dev file  # the Debian package's dependencies: dpkg-shlibdeps, and CPack's use of file
      libnats-dev nats-server)  # the viewer's --publish and --relay over NATS, and the server its tests start
extra=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix googletest
       wine wine32:i386
       g++-aarch64-linux-gnu libc6-dev-arm64-cross binutils-aarch64-linux-gnu qemu-user
       clang libclang-rt-14-dev
       chromium python3 python3-numpy procps clang-format clang-tidy
       python3-websockets python3-pytest  # the Python package (python/) and its tests
       python3-matplotlib python3-nbclient python3-nbformat python3-ipykernel)  # the examples, the notebook's

if [ "$want_all" -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo_cmd dpkg --add-architecture i386
fi
$sudo_cmd apt-get update -qq
pkgs=("${base[@]}")
[ "$want_all" -eq 1 ] && pkgs+=("${extra[@]}")
# Node.js may already come from another Debian-format source; take Debian's only when absent.
[ "$want_all" -eq 1 ] && ! command -v npm >/dev/null && pkgs+=(nodejs npm)
$sudo_cmd apt-get install -y -qq --no-install-recommends "${pkgs[@]}" >/dev/null

if [ "$want_all" -eq 1 ]; then
  here=$(cd "$(dirname "$0")/.." && pwd)
  if [ -f "$here/viewer/page-tests/package-lock.json" ]; then
    (cd "$here/viewer/page-tests" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
