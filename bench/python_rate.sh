#!/usr/bin/env bash
# A Python script through the viewer, beside a classroom: one server and one viewer, TABS (100)
# tabs of bench's heatplate-page-client asking at a 60 Hz display's rate, deflated, and the
# script (bench/python_client.py, heatplate.connect) taking frames over the same window:
#   - the newest frame each time it asks, as fast as it asks (the target: 1,000 a second or more);
#   - the run set to a pace of PACE (1000) frames a second: every frame, in order, none missing.
# A server with a bare reader runs beside it (paired; alone, just before, on fewer than 6 CPUs).
# Each set-up prints the server's iterations a second over the bare reader's (`server/bare`, the
# median of the per-second ratios; target 0.95 with the script taking the newest), the tabs'
# frames over what they asked (target 0.95), and the script's line.
#
#   bench/python_rate.sh [SECONDS]          (default 5)
#
# Needs a release build (heatplate-page-client among bench's programs) and /usr/bin/python3
# with numpy and websockets.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${HEATPLATE_BUILD:-$here/build/release}
server=$build/driver/heatplate
viewer=$build/viewer/heatplate-view
client=$build/bench/heatplate-page-client
seconds=${1:-5}
tabs=${TABS:-100}
pace=${PACE:-1000}
[ -x "$server" ] && [ -x "$viewer" ] && [ -x "$client" ] || { echo "build first: no $server, $viewer or $client" >&2; exit 1; }
. "$here/bench/common.sh"
bench_workspace
marks() { tr -cd . < "$1" | wc -c; }


port=$(free_port)
"$server" "$port" > "$work/server.out" 2>&1 &
server_pid=$!; pids+=("$server_pid")
wait_for Abriendo "$work/server.out"
"$viewer" --port "$port" --http 127.0.0.1:0 > "$work/viewer.out" 2>&1 &
viewer_pid=$!; pids+=("$viewer_pid")
wait_for "Connected to the server" "$work/viewer.out"
page=$(sed -n 's|.*Open http://\([0-9.:]*\)/ in a browser.*|\1|p' "$work/viewer.out")

start_bare_pair "$server"

# NAME SCRIPT-ARGUMENTS...: the tabs and the script over one window of whole seconds.
measure() {
  local name=$1 alone=0 b0 v_marks=() b_marks=() left
  shift
  if ((!paired)); then
    kill -STOP "$viewer_pid" "$server_pid"; kill -CONT "$bare_server_pid" "$bare_reader_pid"
    sleep 1; b0=$(marks "$work/bare.out"); sleep "$seconds"; alone=$(( ($(marks "$work/bare.out") - b0) / seconds ))
    kill -STOP "$bare_server_pid" "$bare_reader_pid"; kill -CONT "$server_pid" "$viewer_pid"
  fi
  # The tabs count one second longer than the script's window, which starts after theirs.
  "$client" "$page" "$((seconds + 2))" --tabs "$tabs" --deflate > "$work/tabs.out" &
  local client_pid=$!
  wait_for "^counting" "$work/tabs.out"
  /usr/bin/python3 "$here/bench/python_client.py" "http://$page/" "$seconds" "$@" > "$work/script.out" 2>&1 &
  local script_pid=$!
  wait_for "^counting" "$work/script.out"
  v_marks+=("$(marks "$work/server.out")"); b_marks+=("$(marks "$work/bare.out")")
  for ((left = seconds; left > 0; left--)); do
    sleep 1
    v_marks+=("$(marks "$work/server.out")"); b_marks+=("$(marks "$work/bare.out")")
  done
  wait "$script_pid" || { echo "the script failed:" >&2; cat "$work/script.out" >&2; exit 1; }
  wait "$client_pid" || { echo "the tabs failed:" >&2; cat "$work/tabs.out" >&2; exit 1; }
  awk -v name="$name" -v paired="$paired" -v alone="$alone" -v vm="${v_marks[*]}" -v bm="${b_marks[*]}" \
      -v tabs="$(tail -1 "$work/tabs.out")" -v script="$(tail -1 "$work/script.out")" 'BEGIN {
    n = split(vm, v, " ") - 1; split(bm, b, " ")
    for (i = 1; i <= n; i++) ratio[i] = (v[i + 1] - v[i]) / (paired ? b[i + 1] - b[i] : alone)
    for (i = 2; i <= n; i++) for (j = i; j > 1 && ratio[j - 1] > ratio[j]; j--) { t = ratio[j]; ratio[j] = ratio[j - 1]; ratio[j - 1] = t }
    middle = n % 2 ? ratio[(n + 1) / 2] : (ratio[n / 2] + ratio[n / 2 + 1]) / 2
    match(tabs, /least\/asked [0-9.]+, median\/asked [0-9.]+/)
    printf "%s: server/bare %.3f (%.0f of %.0f it/s); tabs %s\n  %s\n", name, middle, (v[n + 1] - v[1]) / n,
      paired ? (b[n + 1] - b[1]) / n : alone, substr(tabs, RSTART, RLENGTH), script
  }'
}

measure "$tabs tabs at 60/s + a script taking the newest" newest
measure "$tabs tabs at 60/s + a script at a pace of $pace/s" paced "$pace"
kill -INT "$viewer_pid"
wait "$viewer_pid" || true
