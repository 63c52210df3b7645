#!/usr/bin/env bash
# The whole loop against its parts, measured in one run:
#   - the built server on 127.0.0.1 with a reader that drains its frames: frames per second;
#   - a raw sender of 250,000-byte frames to the same reader: the send alone;
#   - the step and the encoding from heatplate-bench.
# e2e/parts = server frames per second x (t_step + t_encode + t_send_raw): 1.0 means the
# loop costs exactly its parts; what is missing is the loop's own work (status mark, flush,
# locks, timing reads) and its interference with the send. It can pass 1.0 a little: while
# the server steps, the reader is already copying the last frame out, which the raw sender
# has to wait for. Server and raw sender take turns for ROUNDS rounds and the medians
# count, so that a slow spell of the machine does not fall on one side only. Also prints
# the server's peak resident memory (the highest of the rounds), and tiempo/step: the mean
# step time that the server itself reports ("Tiempo es") against relax_step's median from
# heatplate-bench run right after it, the median of the rounds' ratios: 1.0 when the
# server's clock is exact.
#
# The sending side (server or raw sender) and the reader each run on a CPU of their own,
# the same two CPUs for both sides, so that neither is measured with the scheduler moving
# it around or putting the reader beside it; E2E_PIN=0 leaves the placement to the system.
#
#   bench/e2e.sh [BUILD_DIR] [SECONDS] [ROUNDS] [HEATPLATE-BENCH OPTIONS...]
#                                     (defaults: build/release, 2, 3)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
seconds=${2:-2}
rounds=${3:-3}
bench_options=("${@:4}")

server=$build/driver/heatplate
reader=$build/bench/heatplate-frame-reader
sender=$build/bench/heatplate-raw-sender
bench=$build/bench/heatplate-bench
for tool in "$server" "$reader" "$sender" "$bench"; do
  [ -x "$tool" ] || { echo "missing $tool (build the release preset first)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (scripts/install-deps.sh installs it)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

. "$here/bench/common.sh"

# The last two CPUs this script may run on, when there are two and taskset is there.
sender_on=()
reader_on=()
if [ "${E2E_PIN:-1}" != 0 ] && command -v taskset >/dev/null; then
  cpus=()
  IFS=, read -ra ranges <<<"$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)"
  for range in "${ranges[@]}"; do
    for cpu in $(seq "${range%-*}" "${range#*-}"); do cpus+=("$cpu"); done
  done
  if [ "${#cpus[@]}" -ge 2 ]; then
    sender_on=(taskset -c "${cpus[-1]}")
    reader_on=(taskset -c "${cpus[-2]}")
  fi
fi

value() {  # value NAME FILE: the number after "NAME " on its line
  awk -v name="$1" '$1 == name { print $2; exit }' "$2"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

server_round() {  # one run of the server with the reader; appends to the result files
  local port job
  port=$(free_port)
  "${sender_on[@]}" /usr/bin/time -f 'peak_rss_kb %M' -o "$work/rss" "$server" "$port" >"$work/server.out" 2>&1 &
  job=$!
  pids+=("$job")
  "${reader_on[@]}" "$reader" "$port" "$seconds" --end >"$work/reader.out" || { cat "$work/reader.out"; exit 1; }
  wait "$job" || { echo "the server failed:"; cat "$work/server.out"; exit 1; }
  value frames_per_second "$work/reader.out" >>"$work/server_fps"
  value peak_rss_kb "$work/rss" >>"$work/peak_kb"
  awk '$1 == "frames_total" { print $2, $3, $4 }' "$work/reader.out" >"$work/frames_total"
  # The step as heatplate-bench times it, right after the server on the same CPU: the
  # server's own figure is set against it round by round, so that a change of the load
  # between rounds falls on both.
  "${sender_on[@]}" "$bench" --numpy=off --benchmark_filter='^relax_step$' --benchmark_repetitions=7 \
    "${bench_options[@]}" >"$work/round_bench.out" 2>&1
  awk -v own="$(grep -a -o 'Tiempo es [^ ]*' "$work/server.out" | awk '{ print $3 }')" \
      -v step="$(value time/relax_step_us "$work/round_bench.out")" \
      'BEGIN { printf "%.6f %.2f %.2f\n", own * 1e6 / step, own * 1e6, step }' >>"$work/tiempo"
}

raw_round() {  # one run of the raw sender with the same reader
  local port job
  port=$(free_port)
  "${sender_on[@]}" "$sender" "$port" >"$work/sender.out" 2>&1 &
  job=$!
  pids+=("$job")
  "${reader_on[@]}" "$reader" "$port" "$seconds" >"$work/raw.out" || { cat "$work/raw.out"; exit 1; }
  wait "$job" || true
  value frames_per_second "$work/raw.out" >>"$work/raw_fps"
}

for _ in $(seq "$rounds"); do
  server_round
  raw_round
done
echo "e2e/rounds server fps $(tr "\n" " " <"$work/server_fps")/ raw fps $(tr "\n" " " <"$work/raw_fps")"
echo "e2e/rounds tiempo/step $(awk '{ printf "%.3f ", $1 }' "$work/tiempo")"
server_fps=$(median <"$work/server_fps")
raw_fps=$(median <"$work/raw_fps")
peak_kb=$(sort -g "$work/peak_kb" | tail -1)
frames_total=$(cat "$work/frames_total")
tiempo=$(sort -g "$work/tiempo" | awk '{ v[NR] = $0 } END { print v[int((NR + 1) / 2)] }')

# 3. The step and the encoding, as the loop calls them.
"${sender_on[@]}" "$bench" --numpy=off --benchmark_filter='^(relax_step|encode_frame)$' "${bench_options[@]}" >"$work/bench.out" 2>&1
t_step=$(value time/relax_step_us "$work/bench.out")
t_encode=$(value time/encode_frame_us "$work/bench.out")
path=$(awk -F'running: ' '/^paths compiled/ { print $2 }' "$work/bench.out")

awk -v fps="$server_fps" -v raw="$raw_fps" -v step="$t_step" -v enc="$t_encode" -v kb="$peak_kb" \
    -v total="$frames_total" -v tiempo="$tiempo" -v path="$path" -v secs="$seconds" -v rounds="$rounds" -v pin="${sender_on[*]:+, sender on CPU ${sender_on[2]}, reader on CPU ${reader_on[2]}}" 'BEGIN {
  send = 1e6 / raw
  printf "e2e/server_fps %.1f  (median of %d rounds of %s s on 127.0.0.1%s; last round %s)\n", fps, rounds, secs, pin, total
  printf "e2e/raw_send_fps %.1f  (median; t_send_raw %.1f us per frame)\n", raw, send
  printf "e2e/step_us %.1f  e2e/encode_us %.1f  (%s path)\n", step, enc, path
  split(tiempo, t, " ")
  printf "tiempo/step %.3f  (the server'"'"'s own \"Tiempo es\" / relax_step right after it, the median of the rounds: %.1f us / %.1f us in that round)\n", t[1], t[2], t[3]
  printf "e2e/parts %.3f  (%.1f fps x (%.1f + %.1f + %.1f) us)\n", fps * (step + enc + send) / 1e6, fps, step, enc, send
  printf "peak_rss_mb %.2f  (server, highest of the rounds, %d kB)\n", kb / 1024, kb
}'
