#!/usr/bin/env bash
# The Windows build's kernels under wine beside the native x86-64 build's, in one run:
#   i686/x86-64[PATH]  the i686 step of a path / the x86-64 step of the same path
#   i686/x86-64        the same for the path each build runs (the active step)
#   tiempo/step[wine]  heatplate.exe's own "Tiempo es" with a draining reader / the
#                      i686 relax_step median
# heatplate-kernel-timer runs RUNS times in each build, the two builds in turn, and the
# medians of the runs count, so that a slow spell of the machine falls on both. The
# server runs once per run as well, for SECONDS seconds. The floors of each build are
# printed too (step/floor, encode/floor: the kernel timer's lines of the median run).
#
# Under wine the server's reading is GetProcessTimes' user time, which wine takes from
# Linux's accounting of the process; on Windows it counts in the scheduler's ticks.
#
#   bench/windows.sh [NATIVE_BUILD [WINDOWS_BUILD [RUNS [SECONDS]]]]
#                     (defaults: build/bench, build/windows, 5, 2)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
native=${1:-$here/build/bench}
windows=${2:-$here/build/windows}
runs=${3:-5}
seconds=${4:-2}

native_timer=$native/bench/heatplate-kernel-timer
reader=$native/bench/heatplate-frame-reader
windows_timer=$windows/bench/heatplate-kernel-timer.exe
windows_server=$windows/driver/heatplate.exe
for tool in "$native_timer" "$reader"; do
  [ -x "$tool" ] || { echo "missing $tool (build the bench preset first)" >&2; exit 1; }
done
for tool in "$windows_timer" "$windows_server"; do
  [ -f "$tool" ] || { echo "missing $tool (build the windows preset first)" >&2; exit 1; }
done
command -v wine >/dev/null || { echo "missing wine (scripts/install-deps.sh --all)" >&2; exit 1; }

prefix=$(sed -n 's/^HEATPLATE_WINEPREFIX:PATH=//p' "$windows/CMakeCache.txt")
[ -f "$prefix/system.reg" ] || "$here/scripts/wine-prefix.sh" "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all
wineserver -p
work=$(mktemp -d)
server_job=
cleanup() {
  [ -n "$server_job" ] && kill "$server_job" 2>/dev/null
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return; fi
  done
  echo "no free port found" >&2
  exit 1
}

value() {  # value NAME FILE: the number after "NAME " on its line
  awk -v name="$1" '$1 == name { print $2; exit }' "$2"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

server_run() {  # heatplate.exe under wine with the reader; appends its "Tiempo es"
  local port
  port=$(free_port)
  timeout 120 wine "$windows_server" "$port" >"$work/server.out" 2>&1 &
  server_job=$!
  timeout 60 "$reader" "$port" "$seconds" --end >"$work/reader.out" || { cat "$work/reader.out"; exit 1; }
  wait "$server_job" || { echo "the server failed:"; cat "$work/server.out"; exit 1; }
  server_job=
  grep -a -o 'Tiempo es [^ ]*' "$work/server.out" | awk '{ print $3 }' >>"$work/tiempo"
  value frames_per_second "$work/reader.out" >>"$work/server_fps"
}

for run in $(seq "$runs"); do
  "$native_timer" >"$work/native.$run"
  timeout 300 wine "$windows_timer" >"$work/windows.$run" 2>&1
  server_run
done

names=$(awk '$1 ~ /^time\/relax_step\// { sub(/^time\/relax_step\//, "", $1); sub(/_us$/, "", $1); print $1 }' "$work/native.1")
for build in native windows; do
  for name in relax_step step_floor $(printf 'relax_step/%s ' $names); do
    for run in $(seq "$runs"); do value "time/${name}_us" "$work/$build.$run"; done | median >"$work/$build.${name//\//.}"
  done
done
active_native=$(awk -F'running: ' '/^paths compiled/ { print $2; exit }' "$work/native.1")
active_windows=$(awk -F'running: ' '/^paths compiled/ { print $2; exit }' "$work/windows.1")

echo "windows/runs $runs of each build, in turn; medians (microseconds)"
grep -h '^paths compiled' "$work/native.1" | sed 's/^/x86-64 /'
grep -h '^paths compiled' "$work/windows.1" | sed 's/^/i686   /'
ratio() {  # ratio LABEL NUMERATOR_FILE DENOMINATOR_FILE WHAT
  awk -v label="$1" -v a="$(cat "$2")" -v b="$(cat "$3")" -v what="$4" \
    'BEGIN { printf "%s %.3f  (%s: i686 %.1f us / x86-64 %.1f us)\n", label, a / b, what, a, b }'
}
for name in $names; do
  [ -f "$work/windows.relax_step.$name" ] && [ -n "$(cat "$work/windows.relax_step.$name")" ] || continue
  ratio "i686/x86-64[$name]" "$work/windows.relax_step.$name" "$work/native.relax_step.$name" "relax_step/$name"
done
ratio "i686/x86-64" "$work/windows.relax_step" "$work/native.relax_step" \
  "relax_step, $active_windows path / $active_native path"
for build in native windows; do
  awk -v label="$([ $build = native ] && echo x86-64 || echo i686)" -v s="$(cat "$work/$build.relax_step")" \
      -v f="$(cat "$work/$build.step_floor")" \
      'BEGIN { printf "step/floor[%s] %.3f  (relax_step %.1f us / step_floor %.1f us)\n", label, s / f, s, f }'
done
tiempo=$(median <"$work/tiempo")
awk -v t="$tiempo" -v s="$(cat "$work/windows.relax_step")" -v fps="$(median <"$work/server_fps")" 'BEGIN {
  printf "tiempo/step[wine] %.3f  (heatplate.exe \"Tiempo es\", median %.1f us / i686 relax_step %.1f us; %.0f frames/s)\n", t * 1e6 / s, t * 1e6, s, fps
}'
