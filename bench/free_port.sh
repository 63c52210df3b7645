# Sourced by the benchmark scripts: prints a loopback TCP port that nothing listens on
# now. The tools fail loudly if it is taken meanwhile.
# Drawn below the system's range of ephemeral ports, as the test harness draws its ports:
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
