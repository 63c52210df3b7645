#!/usr/bin/env bash
# Builds heatplate (release preset) and runs the server and the viewer together: the viewer
# prints the address of the page to open. Ctrl-C stops both cleanly: the viewer asks the
# server to end, the server finishes its step and exits, then the viewer exits.
#
#   scripts/run.sh [SERVER_PORT [HTTP_ADDRESS]]
#
# SERVER_PORT defaults to 1800; HTTP_ADDRESS is ADDR:PORT or just PORT (on 127.0.0.1) and
# defaults to 127.0.0.1:8080. The server's console (a mark per step) goes to
# build/release/heatplate-server.log. Install the dependencies first with
# scripts/install-deps.sh.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build/release
server_port=${1:-1800}
http=${2:-127.0.0.1:8080}
[[ $http =~ ^[0-9]+$ ]] && http=127.0.0.1:$http

cd "$here"
cmake --preset release > /dev/null
cmake --build --preset release

log=$build/heatplate-server.log
# Each in a session of its own: Ctrl-C reaches this script alone, which then stops them in order.
setsid "$build/driver/heatplate" "$server_port" > "$log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  grep -q "Abriendo puerto" "$log" 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.05
done
if ! kill -0 "$server_pid" 2>/dev/null; then
  echo "run.sh: the server did not start:" >&2
  cat "$log" >&2
  exit 1
fi
echo "Server listening on port $server_port (console in ${log#"$here"/})."

setsid "$build/viewer/heatplate-view" --port "$server_port" --http "$http" &
viewer_pid=$!

# Waits up to ten seconds for the server to end after "end", then stops it.
stop_server() {
  for _ in $(seq 100); do
    if ! kill -0 "$server_pid" 2>/dev/null; then
      wait "$server_pid" 2>/dev/null || true
      return 0
    fi
    sleep 0.1
  done
  echo "run.sh: the server did not end; stopping it" >&2
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  return 0
}

stop() {
  trap - INT TERM
  echo
  kill -TERM "$viewer_pid" 2>/dev/null || true  # the viewer sends "end" and waits for the server
  wait "$viewer_pid" 2>/dev/null || true
  stop_server
  echo "Stopped."
  exit 0
}
trap stop INT TERM

status=0
wait "$viewer_pid" || status=$?
# The viewer ended by itself (it could not serve the page or reach the server).
trap - INT TERM
kill "$server_pid" 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true
exit "$status"
