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
# HEATPLATE_PAGE_QUERY sets up the page from its address, for instance with the plots off
# (plots=off) or busy: pin=250,240&probe=100,100&probe=200,200&probe=300,300&probe=400,400
# and record=on for a video being recorded.
#
# Needs a release build (scripts/run.sh, or cmake --preset release && cmake --build
# build/release), /usr/bin/python3 and chromium.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${HEATPLATE_BUILD:-$here/build/release}
server=$build/driver/heatplate
viewer=$build/viewer/heatplate-view
mode=alternate
[ "$(nproc)" -ge 6 ] && mode=paired
case "${1:-}" in
  --paired) mode=paired; shift ;;
  --alternate) mode=alternate; shift ;;
esac
seconds=${1:-5}
rounds=${2:-3}
warmup=1
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

[ -x "$server" ] && [ -x "$viewer" ] || { echo "build first: no $server or $viewer" >&2; exit 1; }
chromium=${HEATPLATE_CHROMIUM:-$(command -v chromium || true)}
[ -n "$chromium" ] || { echo "no chromium on PATH (or set HEATPLATE_CHROMIUM)" >&2; exit 1; }
chromium_flags=(--headless --disable-gpu --disable-background-networking --disable-component-update
                --disable-sync --no-first-run --window-size=1100,720)
# Chromium's sandbox cannot start as root.
[ "$(id -u)" -eq 0 ] && chromium_flags+=(--no-sandbox)

. "$here/bench/free_port.sh"
marks() { tr -cd . < "$1" | wc -c; }
per_second() { awk -v a="$2" -v b="$1" -v s="$seconds" 'BEGIN { printf "%.1f", (a - b) / s }'; }

# Each start_* sets variables named after its first argument (a prefix): ${p}_port,
# ${p}_out, ${p}_pid... No command substitution around them: their children must stay in
# this shell's list so that the exit trap can end them.
start_server() {
  local p=$1 port out
  port=$(free_port)
  out=$work/$p-server.out
  "$server" "$port" > "$out" 2>&1 &
  pids+=("$!")
  printf -v "${p}_server_pid" %s "$!"
  printf -v "${p}_port" %s "$port"
  printf -v "${p}_out" %s "$out"
  for _ in $(seq 100); do grep -q "Abriendo" "$out" 2>/dev/null && return; sleep 0.05; done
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
  "$viewer" --port "${!port_name}" --http "127.0.0.1:$http_port" > "$viewer_out" 2>&1 &
  pids+=("$!")
  printf -v "${p}_reader_pid" %s "$!"
  printf -v "${p}_viewer_out" %s "$viewer_out"
  for _ in $(seq 100); do grep -q "Connected to the server" "$viewer_out" 2>/dev/null && break; sleep 0.05; done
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
