#!/usr/bin/env bash
# How much the viewer costs the server. The server blocks on a slow reader, so a viewer
# that fell behind would show as a lower iteration rate. This measures the server's rate
# (its status marks "." per second) while a bare reader drains the frames, and while the
# viewer reads them with its page open in headless Chromium, in alternating rounds, and
# prints the ratio: `viewer/bare R` (the target is at least 0.9).
#
#   bench/viewer_rate.sh [SECONDS_PER_ROUND [ROUNDS]]     (default 5 s, 3 rounds of each)
#
# Needs a release build (scripts/run.sh or cmake --preset release && cmake --build
# build/release), /usr/bin/python3, chromium and viewer/page-tests' npm packages.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${HEATPLATE_BUILD:-$here/build/release}
server=$build/driver/heatplate
viewer=$build/viewer/heatplate-view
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
HEATPLATE_CHROMIUM=${HEATPLATE_CHROMIUM:-$(command -v chromium || true)}
[ -n "$HEATPLATE_CHROMIUM" ] || { echo "no chromium on PATH (or set HEATPLATE_CHROMIUM)" >&2; exit 1; }
export HEATPLATE_CHROMIUM

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
marks() { tr -cd . < "$1" | wc -c; }

# The server's marks per second over `seconds`, after a warm-up, with the current reader,
# into `measured`. (No command substitution around the rounds: their children must stay
# in this shell's list so that the exit trap can end them.)
rate_of() {
  local out=$1 before after
  sleep "$warmup"
  before=$(marks "$out")
  sleep "$seconds"
  after=$(marks "$out")
  measured=$(awk -v a="$after" -v b="$before" -v s="$seconds" 'BEGIN { printf "%.1f\n", (a - b) / s }')
}

start_server() {
  port=$(free_port)
  out=$work/server-$RANDOM.out
  "$server" "$port" > "$out" 2>&1 &
  server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 100); do grep -q "Abriendo" "$out" 2>/dev/null && return; sleep 0.05; done
  echo "the server did not start" >&2; exit 1
}

bare_round() {
  start_server
  /usr/bin/python3 -c '
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
buffer = bytearray(1 << 20)
while s.recv_into(buffer): pass
' "$port" &
  local reader=$!
  pids+=("$reader")
  rate_of "$out"
  kill "$reader"; wait "$reader" 2>/dev/null || true
  wait "$server_pid" || true
}

viewer_round() {
  start_server
  local http_port page_out=$work/page.out
  http_port=$(free_port)
  "$viewer" --port "$port" --http "127.0.0.1:$http_port" > "$work/viewer.out" 2>&1 &
  local viewer_pid=$!
  pids+=("$viewer_pid")
  node "$here/bench/hold_page.mjs" "http://127.0.0.1:$http_port/" "$((seconds + warmup + 1))" > "$page_out" 2>&1 &
  local page_pid=$!
  pids+=("$page_pid")
  for _ in $(seq 200); do grep -q "page open" "$page_out" 2>/dev/null && break; sleep 0.05; done
  grep -q "page open" "$page_out" || { echo "the page did not open:" >&2; cat "$page_out" >&2; exit 1; }
  rate_of "$out"
  wait "$page_pid" || true
  grep "page showed" "$page_out" >&2 || true
  kill -INT "$viewer_pid"; wait "$viewer_pid" || true
  wait "$server_pid" || true
}

bare_total=0
viewer_total=0
for round in $(seq "$rounds"); do
  bare_round
  bare=$measured
  viewer_round
  with_viewer=$measured
  echo "round $round: bare $bare marks/s, viewer + page $with_viewer marks/s" >&2
  bare_total=$(awk -v t="$bare_total" -v r="$bare" 'BEGIN { print t + r }')
  viewer_total=$(awk -v t="$viewer_total" -v r="$with_viewer" 'BEGIN { print t + r }')
done
awk -v b="$bare_total" -v v="$viewer_total" -v n="$rounds" 'BEGIN {
  printf "bare reader: %.1f iterations/s\n", b / n
  printf "viewer with an open page: %.1f iterations/s\n", v / n
  printf "viewer/bare %.3f\n", v / b
}'
