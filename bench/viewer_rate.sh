#!/usr/bin/env bash
# How much the viewer costs the server. The server blocks on a slow reader, so a viewer
# that fell behind would show as a lower iteration rate. This counts the server's status
# marks (one "." per iteration) per second while a bare reader drains its frames, and
# while the viewer reads them with its page open in headless Chromium, and prints the
# ratio as `viewer/bare R` (the target is at least 0.9).
#
#   bench/viewer_rate.sh [--paired|--alternate] [SECONDS_PER_ROUND [ROUNDS]]
#
# --paired (the default with 6 or more CPUs) runs both set-ups at once, each with its own
# server, so both see the same load from the rest of the machine; --alternate (the default
# on smaller machines) runs them one after the other. Defaults: 5 s, 3 rounds.
#
# The page is opened in plain headless Chromium, as a user's browser would open it: no
# automation is attached, since a driver that follows the page's WebSocket traffic would
# itself cost more than the page. The viewer's closing line tells how many frames the page
# was sent and drew.
#
# --tabs measures instead what one tab costs the wire and the viewer: one server and one
# viewer, and a tab (bench's heatplate-page-client, asking for the next frame at each redraw
# of a 60 Hz display, as the page does) in each set-up in turn: as it is, capped at 10 frames
# a second, with compression agreed (as Chromium offers it), and both; then TABS (4) such
# tabs at once, plain and compressed. Each prints the tab's frames and bytes on the wire a
# second (the kernel's count, so compressed), the viewer's CPU time and the server's
# iterations a second meanwhile; then the ratios `deflate/plain bytes R` and
# `cap10/plain bytes R`, and what compressing costs the viewer a frame, from the TABS rows.
#
#   bench/viewer_rate.sh --tabs [SECONDS_PER_SET_UP]
#
# HEATPLATE_PAGE_QUERY sets up the page from its address, for instance with the plots off
# (plots=off) or busy: pin=250,240&probe=100,100&probe=200,200&probe=300,300&probe=400,400
# and record=on for a video being recorded.
#
# HEATPLATE_SERVER_PROGRAM and HEATPLATE_VIEWER_PROGRAM measure other builds' programs,
# run through HEATPLATE_LAUNCHER when that is set (wine for the Windows build: bench/windows.sh
# does so); the bare reader and the page stay native. HEATPLATE_WARMUP_SECONDS (1) pass
# after each set-up starts before its marks are counted.
#
# Needs a release build (scripts/run.sh, or cmake --preset release && cmake --build
# build/release), /usr/bin/python3 and chromium.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${HEATPLATE_BUILD:-$here/build/release}
server=${HEATPLATE_SERVER_PROGRAM:-$build/driver/heatplate}
viewer=${HEATPLATE_VIEWER_PROGRAM:-$build/viewer/heatplate-view}
launcher=()
[ -n "${HEATPLATE_LAUNCHER:-}" ] && launcher=("$HEATPLATE_LAUNCHER")
mode=alternate
[ "$(nproc)" -ge 6 ] && mode=paired
case "${1:-}" in
  --paired) mode=paired; shift ;;
  --alternate) mode=alternate; shift ;;
  --tabs) mode=tabs; shift ;;
esac
seconds=${1:-5}
rounds=${2:-3}
warmup=${HEATPLATE_WARMUP_SECONDS:-1}  # after the start, before counting: left out of the figures
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

[ -x "$server" ] && [ -x "$viewer" ] || { echo "build first: no $server or $viewer" >&2; exit 1; }
. "$here/bench/free_port.sh"

if [ "$mode" = tabs ]; then
  client=$build/bench/heatplate-page-client
  tabs=${TABS:-4}
  [ -x "$client" ] || { echo "build first: no $client" >&2; exit 1; }
  port=$(free_port)
  "$server" "$port" > "$work/server.out" 2>&1 &
  pids+=("$!")
  for _ in $(seq 100); do grep -q "Abriendo" "$work/server.out" 2>/dev/null && break; sleep 0.05; done
  "$viewer" --port "$port" --http 127.0.0.1:0 > "$work/viewer.out" 2>&1 &
  viewer_pid=$!
  pids+=("$viewer_pid")
  for _ in $(seq 100); do grep -q "Connected to the server" "$work/viewer.out" 2>/dev/null && break; sleep 0.05; done
  page=$(sed -n 's|.*Open http://\([0-9.:]*\)/ in a browser.*|\1|p' "$work/viewer.out")
  [ -n "$page" ] || { echo "the viewer did not serve its page:" >&2; cat "$work/viewer.out" >&2; exit 1; }
  ticks_per_second=$(getconf CLK_TCK)
  # The viewer's user and system time so far, in clock ticks (fields 14 and 15 of its stat).
  viewer_ticks() { sed 's/.*) //' "/proc/$viewer_pid/stat" | awk '{ print $12 + $13 }'; }
  server_marks() { tr -cd . < "$work/server.out" | wc -c; }
  sleep "$warmup"
  t0=$(viewer_ticks); sleep "$seconds"; idle_ticks=$(( $(viewer_ticks) - t0 ))

  # Runs COUNT tabs with the client's arguments for the set-up's seconds; prints its line and
  # sets bytes_per_second (one tab's).
  measure() {
    local name=$1 count=$2 m0 m1 t0 t1 i tab_pids=()
    shift 2
    m0=$(server_marks); t0=$(viewer_ticks)
    for i in $(seq "$count"); do
      "$client" "$page" "$seconds" "$@" > "$work/tab$i.out" &
      tab_pids+=("$!")
    done
    wait "${tab_pids[@]}"
    t1=$(viewer_ticks); m1=$(server_marks)
    cat "$work"/tab*.out | awk -v name="$name" -v count="$count" -v ticks=$((t1 - t0)) -v idle="$idle_ticks" \
        -v hz="$ticks_per_second" -v marks=$((m1 - m0)) -v s="$seconds" '
      { split($0, part, ": "); split(part[2], f, " "); frames += f[1]; bytes += f[3] }
      END {
        sent = frames * s
        printf "%-18s %6.1f frames/s, %9.0f bytes/s a tab; viewer %5.1f%% of a core; server %5.0f iterations/s\n",
          name, frames / count, bytes / count, ticks * 100 / hz / s, marks / s
        printf "%.0f %.3f\n", bytes / count, (sent > 0 ? (ticks - idle) * 1000 / hz / sent : 0) > "/dev/stderr"
      }' 2> "$work/bytes"
    read -r bytes_per_second cpu_per_frame < "$work/bytes"
    rm -f "$work"/tab*.out
  }
  echo "viewer with no tab: $(awk -v t="$idle_ticks" -v hz="$ticks_per_second" -v s="$seconds" 'BEGIN { printf "%.1f", t * 100 / hz / s }')% of a core"
  measure "plain" 1; plain=$bytes_per_second
  measure "cap 10" 1 --cap 10; capped=$bytes_per_second
  measure "deflate" 1 --deflate; deflated=$bytes_per_second
  measure "deflate + cap 10" 1 --deflate --cap 10
  measure "$tabs tabs plain" "$tabs"; plain_cpu=$cpu_per_frame
  measure "$tabs tabs deflate" "$tabs" --deflate; deflate_cpu=$cpu_per_frame
  # The CPU figures from the set-ups with the most frames, where the clock ticks' grain matters least.
  awk -v p="$plain" -v c="$capped" -v d="$deflated" -v pc="$plain_cpu" -v dc="$deflate_cpu" 'BEGIN {
    printf "deflate/plain bytes %.3f\n", d / p
    printf "cap10/plain bytes %.3f\n", c / p
    printf "deflate_ms_per_frame %.2f (over plain)\n", dc - pc
  }'
  kill -INT "$viewer_pid"  # the viewer asks the server to end
  wait
  exit 0
fi

chromium=${HEATPLATE_CHROMIUM:-$(command -v chromium || true)}
[ -n "$chromium" ] || { echo "no chromium on PATH (or set HEATPLATE_CHROMIUM)" >&2; exit 1; }
chromium_flags=(--headless --disable-gpu --disable-background-networking --disable-component-update
                --disable-sync --no-first-run --window-size=1100,720)
# Chromium's sandbox cannot start as root.
[ "$(id -u)" -eq 0 ] && chromium_flags+=(--no-sandbox)

marks() { tr -cd . < "$1" | wc -c; }
per_second() { awk -v a="$2" -v b="$1" -v s="$seconds" 'BEGIN { printf "%.1f", (a - b) / s }'; }

# Each start_* sets variables named after its first argument (a prefix): ${p}_port,
# ${p}_out, ${p}_pid... No command substitution around them: their children must stay in
# this shell's list so that the exit trap can end them.
start_server() {
  local p=$1 port out
  port=$(free_port)
  out=$work/$p-server.out
  "${launcher[@]}" "$server" "$port" > "$out" 2>&1 &
  pids+=("$!")
  printf -v "${p}_server_pid" %s "$!"
  printf -v "${p}_port" %s "$port"
  printf -v "${p}_out" %s "$out"
  for _ in $(seq 600); do grep -q "Abriendo" "$out" 2>/dev/null && return; sleep 0.05; done
  echo "the server did not start" >&2
  exit 1
}

start_bare_reader() {
  local p=$1 port_name="${1}_port"
  /usr/bin/python3 -c '
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
buffer = bytearray(1 << 20)
while s.recv_into(buffer): pass
' "${!port_name}" &
  pids+=("$!")
  printf -v "${p}_reader_pid" %s "$!"
}

start_viewer_and_page() {
  local p=$1 port_name="${1}_port" http_port viewer_out=$work/$1-viewer.out
  http_port=$(free_port)
  "${launcher[@]}" "$viewer" --port "${!port_name}" --http "127.0.0.1:$http_port" > "$viewer_out" 2>&1 &
  pids+=("$!")
  printf -v "${p}_reader_pid" %s "$!"
  printf -v "${p}_viewer_out" %s "$viewer_out"
  for _ in $(seq 600); do grep -q "Connected to the server" "$viewer_out" 2>/dev/null && break; sleep 0.05; done
  "$chromium" "${chromium_flags[@]}" --user-data-dir="$work/$p-profile" "http://127.0.0.1:$http_port/?${HEATPLATE_PAGE_QUERY:-}" \
    > "$work/$p-chromium.out" 2>&1 &
  pids+=("$!")
  printf -v "${p}_page_pid" %s "$!"
  page_started=$(date +%s.%N)
}

stop_bare() {
  local reader="${1}_reader_pid" server_pid="${1}_server_pid"
  kill "${!reader}" 2>/dev/null || true
  wait "${!reader}" 2>/dev/null || true
  wait "${!server_pid}" 2>/dev/null || true
}

stop_viewer() {
  local page="${1}_page_pid" viewer_out="${1}_viewer_out" reader="${1}_reader_pid" server_pid="${1}_server_pid"
  local shown open_for
  kill "${!page}" 2>/dev/null || true
  wait "${!page}" 2>/dev/null || true
  open_for=$(awk -v a="$page_started" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
  kill -INT "${!reader}" 2>/dev/null || true  # the viewer asks the server to end
  wait "${!reader}" 2>/dev/null || true
  wait "${!server_pid}" 2>/dev/null || true
  shown=$(sed -n 's/.*showed \([0-9]*\) of them on pages.*/\1/p' "${!viewer_out}")
  [ -n "$shown" ] && [ "$shown" -gt 0 ] || { echo "the page drew nothing:" >&2; cat "${!viewer_out}" >&2; exit 1; }
  awk -v n="$shown" -v t="$open_for" 'BEGIN { printf "  the page drew %d frames, about %.0f/s while open\n", n, n / t }' >&2
}

bare_total=0
viewer_total=0
add() { awk -v t="$1" -v r="$2" 'BEGIN { print t + r }'; }

for round in $(seq "$rounds"); do
  if [ "$mode" = paired ]; then
    start_server bare; start_bare_reader bare
    start_server view; start_viewer_and_page view
    sleep "$warmup"
    b0=$(marks "$bare_out"); v0=$(marks "$view_out")
    sleep "$seconds"
    b1=$(marks "$bare_out"); v1=$(marks "$view_out")
    stop_bare bare; stop_viewer view
  else
    start_server bare; start_bare_reader bare
    sleep "$warmup"; b0=$(marks "$bare_out"); sleep "$seconds"; b1=$(marks "$bare_out")
    stop_bare bare
    start_server view; start_viewer_and_page view
    sleep "$warmup"; v0=$(marks "$view_out"); sleep "$seconds"; v1=$(marks "$view_out")
    stop_viewer view
  fi
  bare=$(per_second "$b0" "$b1")
  with_viewer=$(per_second "$v0" "$v1")
  echo "round $round ($mode): bare $bare marks/s, viewer + page $with_viewer marks/s" >&2
  bare_total=$(add "$bare_total" "$bare")
  viewer_total=$(add "$viewer_total" "$with_viewer")
done
awk -v b="$bare_total" -v v="$viewer_total" -v n="$rounds" 'BEGIN {
  printf "bare reader: %.1f iterations/s\n", b / n
  printf "viewer with an open page: %.1f iterations/s\n", v / n
  printf "viewer/bare %.3f\n", v / b
}'
