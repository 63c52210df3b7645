#!/usr/bin/env bash
# Fuzzes the receiver's message handling for a bounded time with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, starting from the seed corpus in
# fuzz/corpus. Fails on any finding (saved under build/fuzz/run/findings, to be replayed
# with build/fuzz/fuzz/receive_message_fuzz FILE). Prints the executions and their rate.
#
#   scripts/fuzz.sh [seconds]     (default 120)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-120}
jobs=$(nproc)
run=build/fuzz/run

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target receive_message_fuzz

rm -rf "$run"
mkdir -p "$run/corpus" "$run/findings"
cp fuzz/corpus/* "$run/corpus/"

# Standard output is closed (-close_fd_mask=1): the receiver prints every message it
# handles, which is its job, not a finding.
status=0
build/fuzz/fuzz/receive_message_fuzz "$run/corpus" \
  -dict=fuzz/receive_message.dict -max_len=100 -max_total_time="$seconds" \
  -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1 \
  -artifact_prefix="$run/findings/" 2>"$run/log" || status=$?

executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log")
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$run/log")
findings=$(find "$run/findings" -type f | wc -l)
echo "fuzz: ${executions:-0} executions in ${seconds} s, ${rate:-0} exec/s," \
     "corpus $(find "$run/corpus" -type f | wc -l) inputs, findings ${findings}"

if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ] || [ -z "$executions" ]; then
  tail -n 60 "$run/log"
  echo "fuzz: FAILED (status $status)" >&2
  exit 1
fi
