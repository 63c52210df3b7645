#!/usr/bin/env bash
# The Windows build's kernels under wine beside the native x86-64 build's, in one run:
#   i686/x86-64[PATH]  the i686 step of a path / the x86-64 step of the same path
#   i686/x86-64        the same for the path each build runs (the active step)
#   tiempo/step[wine]  heatplate.exe's own "Tiempo es" with a draining reader / the
#                      i686 relax_step median
#   viewer/bare[wine]  heatplate.exe's iterations a second read by heatplate-view.exe with
#                      its page open in headless Chromium / read by a bare reader, both
#                      programs under wine (bench/viewer_rate.sh, VIEWER_ROUNDS rounds of
#                      VIEWER_SECONDS, default 4 of 5 s); the page's frames drawn a second
#                      are printed with each round
# A run is heatplate-kernel-timer in each build (a few rounds each), then the server for
# SECONDS seconds, all on one CPU; each ratio is formed within a run, of figures taken
# seconds apart, and the median of the runs' ratios is printed, so that a change of the
# machine's load between runs falls on both sides. Each build's step/floor and
# step/access are printed too.
#
# Under wine the server's reading is GetProcessTimes' user time, which wine takes from
# Linux's accounting of the process; on Windows it counts in the scheduler's ticks.
#
#   bench/windows.sh [NATIVE_BUILD [WINDOWS_BUILD [RUNS [SECONDS]]]]
#                     (defaults: build/release, build/windows, 9, 2)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
native=${1:-$here/build/release}
windows=${2:-$here/build/windows}
runs=${3:-9}
seconds=${4:-2}

native_timer=$native/bench/heatplate-kernel-timer
reader=$native/bench/heatplate-frame-reader
windows_timer=$windows/bench/heatplate-kernel-timer.exe
windows_server=$windows/driver/heatplate.exe
for tool in "$native_timer" "$reader"; do
  [ -x "$tool" ] || { echo "missing $tool (build the release preset first)" >&2; exit 1; }
done
for tool in "$windows_timer" "$windows_server"; do
  [ -f "$tool" ] || { echo "missing $tool (build the windows preset first)" >&2; exit 1; }
done
command -v wine >/dev/null || { echo "missing wine (scripts/install-deps.sh --all)" >&2; exit 1; }

prefix=$(sed -n 's/^HEATPLATE_WINEPREFIX:PATH=//p' "$windows/CMakeCache.txt")
[ -f "$prefix/system.reg" ] || "$here/scripts/wine-prefix.sh" "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all
wineserver -p 2>/dev/null || true  # one already running for the prefix is kept
work=$(mktemp -d)
server_job=
cleanup() {
  [ -n "$server_job" ] && kill "$server_job" 2>/dev/null
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

. "$here/bench/common.sh"

# The last CPU this script may run on, when taskset is there: both builds and the server
# run on it, so that neither is measured on a CPU with other neighbours than the other's.
on_cpu=()
if [ "${WINDOWS_BENCH_PIN:-1}" != 0 ] && command -v taskset >/dev/null; then
  cpu=$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status | awk -F'[,-]' '{ print $NF }')
  on_cpu=(taskset -c "$cpu")
fi
rounds_per_run=5

value() {  # value NAME FILE: the number after "NAME " on its line
  awk -v name="$1" '$1 == name { print $2; exit }' "$2"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

server_run() {  # heatplate.exe under wine with the reader; appends its "Tiempo es"
  local port
  port=$(free_port)
  timeout 120 "${on_cpu[@]}" wine "$windows_server" "$port" >"$work/server.out" 2>&1 &
  server_job=$!
  timeout 60 "$reader" "$port" "$seconds" --end >"$work/reader.out" || { cat "$work/reader.out"; exit 1; }
  wait "$server_job" || { echo "the server failed:"; cat "$work/server.out"; exit 1; }
  server_job=
  grep -a -o 'Tiempo es [^ ]*' "$work/server.out" | awk '{ print $3 }' >"$work/tiempo.$1"
  value frames_per_second "$work/reader.out" >>"$work/server_fps"
}

for run in $(seq "$runs"); do
  "${on_cpu[@]}" "$native_timer" "$rounds_per_run" >"$work/native.$run"
  timeout 300 "${on_cpu[@]}" wine "$windows_timer" "$rounds_per_run" >"$work/windows.$run" 2>&1
  server_run "$run"
done

# ratio_of LABEL NUMERATOR_NAME NUMERATOR_BUILD DENOMINATOR_NAME DENOMINATOR_BUILD [SCALE]:
# the median over the runs of the ratio of two figures of the same run, with the medians
# of the two figures themselves; a figure is a kernel timer line, or "tiempo" (the
# server's report, in seconds, scaled by SCALE).
figure() {  # figure NAME BUILD RUN
  if [ "$1" = tiempo ]; then awk '{ printf "%.3f", $1 * 1e6 }' "$work/tiempo.$3"; else value "time/${1}_us" "$work/$2.$3"; fi
}
ratio_of() {
  local run a b
  for run in $(seq "$runs"); do
    a=$(figure "$2" "$3" "$run")
    b=$(figure "$4" "$5" "$run")
    [ -n "$a" ] && [ -n "$b" ] && echo "$a $b"
  done >"$work/pairs"
  [ -s "$work/pairs" ] || return 0
  awk -v label="$1" -v what="$6" '{ r[NR] = $1 / $2; a[NR] = $1; b[NR] = $2; list = list sprintf("%.3f ", $1 / $2) }
    function med(v, n,   i, j, t) { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
                                   return v[int((n + 1) / 2)] }
    END { n = NR; printf "%s %.3f  (%s: %.1f us / %.1f us, medians of %d runs; runs: %s)\n", label, med(r, n), what, med(a, n), med(b, n), n, list }' "$work/pairs"
}

names=$(awk '$1 ~ /^time\/relax_step\// { sub(/^time\/relax_step\//, "", $1); sub(/_us$/, "", $1); print $1 }' "$work/native.1")
active_native=$(awk -F'running: ' '/^paths compiled/ { print $2; exit }' "$work/native.1")
active_windows=$(awk -F'running: ' '/^paths compiled/ { print $2; exit }' "$work/windows.1")

echo "windows/runs $runs runs, each of both kernel timers ($rounds_per_run rounds) and the server (${seconds} s)${on_cpu[*]:+, on CPU ${on_cpu[2]}}"
grep -h '^paths compiled' "$work/native.1" | sed 's/^/x86-64 /'
grep -h '^paths compiled' "$work/windows.1" | sed 's/^/i686   /'
for name in $names; do
  ratio_of "i686/x86-64[$name]" "relax_step/$name" windows "relax_step/$name" native "relax_step/$name, i686 / x86-64"
done
ratio_of "i686/x86-64" relax_step windows relax_step native \
  "relax_step, i686 $active_windows path / x86-64 $active_native path"
ratio_of "step/floor[x86-64]" relax_step native step_floor native "relax_step / step_floor"
ratio_of "step/floor[i686]" relax_step windows step_floor windows "relax_step / step_floor"
ratio_of "step/access[x86-64]" relax_step native step_access_floor native "relax_step / step_access_floor"
ratio_of "step/access[i686]" relax_step windows step_access_floor windows "relax_step / step_access_floor"
ratio_of "encode/floor[x86-64]" encode_frame native encode_floor native "encode_frame / encode_floor"
ratio_of "encode/floor[i686]" encode_frame windows encode_floor windows "encode_frame / encode_floor"
ratio_of "tiempo/step[wine]" tiempo windows relax_step windows "heatplate.exe \"Tiempo es\" / i686 relax_step"
echo "windows/server_fps $(median <"$work/server_fps")  (heatplate.exe under wine with the draining reader, median of $runs runs)"

# The viewer's cost under wine, on every CPU the script may use (the viewer and the page
# take more than one), the two set-ups one after the other: every program of a wine prefix
# goes through its one wine server, which two servers at once would share.
viewer=$windows/viewer/heatplate-view.exe
if [ -f "$viewer" ]; then
  # Three seconds before counting: a program's first start under wine, and the page's first
  # load, are slow and belong to neither figure.
  HEATPLATE_SERVER_PROGRAM=$windows_server HEATPLATE_VIEWER_PROGRAM=$viewer HEATPLATE_LAUNCHER=wine \
    HEATPLATE_WARMUP_SECONDS=3 \
    "$here/bench/viewer_rate.sh" --alternate "${VIEWER_SECONDS:-5}" "${VIEWER_ROUNDS:-4}" 2>&1 |
    sed -e 's|^viewer/bare |viewer/bare[wine] |' -e 's|^|windows/viewer: |' -e 's|^windows/viewer: viewer/bare|viewer/bare|'
else
  echo "windows/viewer: no $viewer (build the windows preset with its viewer)"
fi
