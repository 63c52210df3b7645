# Sourced by the benchmark scripts: what they do alike.

# A loopback TCP port that nothing listens on now. The tools fail loudly if it is taken
# meanwhile. Drawn below the system's range of ephemeral ports, as the test harness draws its ports:
# there no client connection running beside the benchmark can hold it as its own end.
free_port() {
  local port lowest=32768
  read -r lowest _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
  ((lowest > 21024)) || lowest=32768
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % (lowest - 20000)))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return; fi
  done
  echo "no free port found" >&2
  exit 1
}

# A scratch folder, $work, and the programs started, $pids, which are ended (and the folder
# removed) when the script exits, whichever way.
bench_workspace() {
  work=$(mktemp -d)
  pids=()
  trap bench_cleanup EXIT
}
bench_cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

# TEXT FILE: until FILE says TEXT, for at most 30 s; then the script fails, showing FILE.
wait_for() {
  for _ in $(seq 600); do grep -q "$1" "$2" 2>/dev/null && return; sleep 0.05; done
  echo "no \"$1\" in $2:" >&2
  cat "$2" >&2
  exit 1
}

# PORT: the bare reader, a Python loop that drains a server's frames as fast as the kernel
# hands them over, the bound a viewer is measured against. Its pid is in $! and in $pids.
start_bare_reader_on() {
  /usr/bin/python3 -c '
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
buffer = bytearray(1 << 20)
while s.recv_into(buffer): pass
' "$1" &
  pids+=("$!")
}

# SERVER: a second server with the bare reader draining it, for the ratio against the one
# measured ($bare_port, $bare_server_pid, $bare_reader_pid, its output in $work/bare.out). Both
# run at once where there are 6 CPUs or more ($paired 1); on fewer they are stopped here, to
# be measured alone between the set-ups ($paired 0).
start_bare_pair() {
  bare_port=$(free_port)
  "$1" "$bare_port" > "$work/bare.out" 2>&1 &
  bare_server_pid=$!
  pids+=("$bare_server_pid")
  wait_for Abriendo "$work/bare.out"
  start_bare_reader_on "$bare_port"
  bare_reader_pid=$!
  paired=1
  [ "$(nproc)" -ge 6 ] || paired=0
  ((paired)) || kill -STOP "$bare_server_pid" "$bare_reader_pid"
}
