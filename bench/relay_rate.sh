#!/usr/bin/env bash
# The run fanned out over NATS (--publish, --relay), on this one machine: a NATS cluster of three
# nodes (routes between them, each on loopback ports of its own), the server, a publisher and
# RELAYS relay viewers (4), each on a node in turn, and TABS tabs (1000) of bench's
# heatplate-page-client on each relay at CAP frames a second (10), deflated as Chromium asks for
# them. A server with a bare reader runs beside (alone, before each window, where there are fewer
# than 6 CPUs). Each window prints the server's iterations a second over the bare reader's
# (`server/bare`, the median of its seconds), each relay's tabs' frames over what they asked
# (least and median), the CPU of the publisher, each relay and the NATS nodes, and the publisher's
# CPU with the relays against with none (publishing all the same), and beside the first window
# how much later a relay's tab has a frame than the publisher's tab. Then one NATS node is killed
# in the middle of a window: the relays on it go on through the others.
#
#   bench/relay_rate.sh [SECONDS_PER_WINDOW]      (default 5)
#
# Needs a release build with the NATS client (cmake --preset release && cmake --build
# build/release), Debian's nats-server and python3-websockets.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${HEATPLATE_BUILD:-$here/build/release}
server=$build/driver/heatplate
viewer=$build/viewer/heatplate-view
client=$build/bench/heatplate-page-client
nats_server=${HEATPLATE_NATS_SERVER:-$(command -v nats-server || echo /usr/sbin/nats-server)}
seconds=${1:-5}
relays=${RELAYS:-4}
tabs=${TABS:-1000}
cap=${CAP:-10}
warmup=${HEATPLATE_WARMUP_SECONDS:-1}
. "$here/bench/common.sh"
bench_workspace

for program in "$server" "$viewer" "$client" "$nats_server"; do
  [ -x "$program" ] || { echo "not found: $program (build first; nats-server is Debian's)" >&2; exit 1; }
done
# A thousand tabs are a thousand descriptors in the client and in the relay.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
ticks_per_second=$(getconf CLK_TCK)
seconds=$(awk -v s="$seconds" 'BEGIN { printf "%d", s < 1 ? 1 : s }')
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
marks() { tr -cd . < "$1" | wc -c; }
# The cluster: each node its client port and route port, the routes to all three.
client_ports=() route_ports=() node_pids=()
for n in 1 2 3; do client_ports+=("$(free_port)"); route_ports+=("$(free_port)"); done
routes=$(printf 'nats://127.0.0.1:%s,' "${route_ports[@]}"); routes=${routes%,}
for n in 0 1 2; do
  "$nats_server" --addr 127.0.0.1 --port "${client_ports[n]}" --cluster_name heatplate-bench \
    --cluster "nats://127.0.0.1:${route_ports[n]}" --routes "$routes" > "$work/nats-$n.out" 2>&1 &
  pids+=("$!"); node_pids+=("$!")
done
for n in 0 1 2; do wait_for "Server is ready" "$work/nats-$n.out"; done
all_nodes=$(printf 'nats://127.0.0.1:%s,' "${client_ports[@]}"); all_nodes=${all_nodes%,}

port=$(free_port)
"$server" "$port" > "$work/server.out" 2>&1 &
server_pid=$!; pids+=("$server_pid")
wait_for Abriendo "$work/server.out"
"$viewer" --port "$port" --http 127.0.0.1:0 --publish "$all_nodes" --run-name bench > "$work/publisher.out" 2>&1 &
publisher_pid=$!; pids+=("$publisher_pid")
wait_for "Connected to the server" "$work/publisher.out"

start_bare_pair "$server"
sleep "$warmup"

# The publisher's CPU, publishing, with no relay.
p0=$(cpu_ticks "$publisher_pid"); sleep "$seconds"; p1=$(cpu_ticks "$publisher_pid")
alone_percent=$(awk -v t=$((p1 - p0)) -v hz="$ticks_per_second" -v s="$seconds" 'BEGIN { printf "%.1f", t * 100 / hz / s }')
echo "publisher with no relay: $alone_percent% of a core"

relay_pids=() relay_pages=()
for ((r = 0; r < relays; r++)); do
  node=${client_ports[r % 3]}
  "$viewer" --relay "nats://127.0.0.1:$node" --run-name bench --http 127.0.0.1:0 > "$work/relay-$r.out" 2>&1 &
  relay_pids+=("$!"); pids+=("$!")
  wait_for "Heard from the run" "$work/relay-$r.out"
  relay_pages+=("$(sed -n 's|.*Open http://\([0-9.:]*\)/ in a browser.*|\1|p' "$work/relay-$r.out")")
done

# NAME [ACTION]: every relay's tabs for a window, ACTION run halfway through it.
window() {
  local name=$1 action=${2:-} client_pids=() b0 b1 v0 v1 t0 t1
  if ((!paired)); then
    kill -STOP "$server_pid"; kill -CONT "$bare_server_pid" "$bare_reader_pid"
    sleep "$warmup"; b0=$(marks "$work/bare.out"); sleep "$seconds"; b1=$(marks "$work/bare.out")
    kill -STOP "$bare_server_pid" "$bare_reader_pid"; kill -CONT "$server_pid"
  fi
  for ((r = 0; r < relays; r++)); do
    "$client" "${relay_pages[r]}" "$seconds" --tabs "$tabs" --deflate --cap "$cap" > "$work/tabs-$r.out" &
    client_pids+=("$!")
  done
  for ((r = 0; r < relays; r++)); do
    while ! grep -q "^counting" "$work/tabs-$r.out" 2>/dev/null && kill -0 "${client_pids[r]}" 2>/dev/null; do sleep 0.01; done
  done
  local cpu0=() cpu1=() node_cpu0=() node_cpu1=()
  for pid in "$publisher_pid" "${relay_pids[@]}"; do cpu0+=("$(cpu_ticks "$pid")"); done
  for pid in "${node_pids[@]}"; do node_cpu0+=("$(cpu_ticks "$pid" 2>/dev/null || echo 0)"); done
  v0=$(marks "$work/server.out"); ((paired)) && b0=$(marks "$work/bare.out")
  if [ -n "$action" ]; then sleep "$(awk -v s="$seconds" 'BEGIN { print s / 2 }')"; $action; fi
  wait "${client_pids[@]}" || { echo "the tabs failed" >&2; cat "$work"/tabs-*.out >&2; exit 1; }
  v1=$(marks "$work/server.out"); ((paired)) && b1=$(marks "$work/bare.out")
  for pid in "$publisher_pid" "${relay_pids[@]}"; do cpu1+=("$(cpu_ticks "$pid")"); done
  for n in 0 1 2; do node_cpu1+=("$(cpu_ticks "${node_pids[n]}" 2>/dev/null || echo "${node_cpu0[n]}")"); done
  awk -v name="$name" -v v=$((v1 - v0)) -v b=$((b1 - b0)) -v s="$seconds" \
    'BEGIN { printf "%s: server/bare %.3f (%.0f of %.0f it/s)\n", name, v / b, v / s, b / s }'
  for ((r = 0; r < relays; r++)); do
    local line relay_cpu
    line=$(tail -1 "$work/tabs-$r.out")
    relay_cpu=$(awk -v t=$((cpu1[r + 1] - cpu0[r + 1])) -v hz="$ticks_per_second" -v s="$seconds" 'BEGIN { printf "%.1f", t * 100 / hz / s }')
    echo "  relay $r (node $((r % 3 + 1))): $relay_cpu% of a core; ${line#tabs }"
  done
  local nodes=""
  for n in 0 1 2; do
    nodes+=$(awk -v t=$((node_cpu1[n] - node_cpu0[n])) -v hz="$ticks_per_second" -v s="$seconds" 'BEGIN { printf " %.1f%%", t * 100 / hz / s }')
  done
  awk -v t=$((cpu1[0] - cpu0[0])) -v hz="$ticks_per_second" -v s="$seconds" -v alone="$alone_percent" -v nodes="$nodes" \
    'BEGIN { p = t * 100 / hz / s; printf "  publisher %.1f%% of a core (%.2f of with no relay); NATS nodes%s of a core\n", p, p / alone, nodes }'
}
kill_node_two() {
  kill -9 "${node_pids[1]}"
  wait "${node_pids[1]}" 2>/dev/null || true
}

# Beside the first window: a tab of the publisher's and one of relay 0's, whose frames are matched
# by iteration (bench/relay_latency.py).
publisher_page=$(sed -n 's|.*Open http://\([0-9.:]*\)/ in a browser.*|\1|p' "$work/publisher.out")
/usr/bin/python3 "$here/bench/relay_latency.py" "$publisher_page" "${relay_pages[0]}" "$((seconds + 2))" > "$work/latency.out" 2>&1 &
latency_pid=$!; pids+=("$latency_pid")
window "$relays relays x $tabs tabs at $cap/s"
wait "$latency_pid" || true
sed 's/^/  /' "$work/latency.out"
window "$relays relays x $tabs tabs at $cap/s, NATS node 2 killed halfway" kill_node_two
window "$relays relays x $tabs tabs at $cap/s, on two nodes"
for ((r = 0; r < relays; r++)); do
  echo "  relay $r said NATS lost $(grep -c "NATS lost" "$work/relay-$r.out" || true) and found again $(grep -c "NATS found again" "$work/relay-$r.out" || true) times"
done
kill -INT "${relay_pids[@]}" "$publisher_pid"
wait "$publisher_pid" || true
grep "Published" "$work/publisher.out" || true
((paired)) || kill -CONT "$bare_server_pid" "$bare_reader_pid"
exit 0
