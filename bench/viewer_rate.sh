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
# on smaller machines) runs them one after the other, each first in every other round (an
# even number of rounds is fair to both). Defaults: 5 s, 3 rounds.
#
# The page is opened in plain headless Chromium, as a user's browser would open it: no
# automation is attached, since a driver that follows the page's WebSocket traffic would
# itself cost more than the page. The viewer's closing line tells how many frames the page
# was sent and drew.
#
# --tabs measures instead what a classroom costs: one server and one viewer, and TABS tabs of
# bench's heatplate-page-client (one program, a connection a tab, each asking for the next
# frame at each redraw of a 60 Hz display, as the page does) for each count in TABS ("1 10 100
# 1000"), at the display's rate and capped at 10 a second, deflated as Chromium asks for them
# (and plain too with PLAIN=1; with CAPPED=1, at the display's rate again beside one more tab
# capped at 1000 a second, as ?fps=1000 asks); then STALLED (100) such tabs beside as many
# that ask and never read. A server with a bare reader runs beside the viewer's (alone, before
# each set-up, where there are fewer than 6 CPUs). Each set-up prints, over the same window:
# the server's iterations a second over the bare reader's (`server/bare`), each tab's frames a
# second over what it asked for (the least and the median), the viewer's CPU and resident
# memory, and the bytes a frame on the wire (the kernel's count), each ask's wait for its frame
# (the median and the 99th percentile) and how much the machine's tasks waited for a CPU
# meanwhile. With TLS=1 the viewer serves its page over TLS, with the tests' certificate
# (heatplate_test_certificates), and every tab opens it over wss://: run it with and without to
# see what encrypting the shared frames once per tab costs; each line then adds the tabs' TLS
# handshake times (the median and the 99th percentile), the later tabs' made while the earlier
# are open.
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
. "$here/bench/common.sh"
bench_workspace

[ -x "$server" ] && [ -x "$viewer" ] || { echo "build first: no $server or $viewer" >&2; exit 1; }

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
  start_bare_reader_on "${!port_name}"
  printf -v "${p}_reader_pid" %s "$!"
}

if [ "$mode" = tabs ]; then
  client=$build/bench/heatplate-page-client
  [ -x "$client" ] || { echo "build first: no $client" >&2; exit 1; }
  # A thousand tabs are a thousand descriptors in the client and in the viewer.
  ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
  ticks_per_second=$(getconf CLK_TCK)
  # Whole seconds: the servers are compared a second at a time.
  seconds=$(awk -v s="$seconds" 'BEGIN { printf "%d", s < 1 ? 1 : s }')
  # A process's user and system time so far, in clock ticks (fields 14 and 15 of its stat).
  cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
  resident_mb() { awk '/^VmRSS:/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }
  # The share of the last ten seconds in which some task here waited for a CPU (the kernel's
  # pressure figure; "?" where it keeps none): a machine busy with other work makes figures
  # that depend on the time it takes to be run again worse than they are.
  cpu_pressure() { sed -n 's/^some avg10=\([0-9.]*\).*/\1/p' /proc/pressure/cpu 2>/dev/null || echo "?"; }

  # The viewer's server and, beside it, a server with a bare reader: the same load from the
  # rest of the machine on both, each window. Where there are fewer than 6 CPUs the bare one
  # is measured alone instead, just before each set-up, the viewer and its server stopped.
  port=$(free_port)
  "$server" "$port" > "$work/server.out" 2>&1 &
  server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 100); do grep -q "Abriendo" "$work/server.out" 2>/dev/null && break; sleep 0.05; done
  tls_viewer=() tls_client=()
  if [ -n "${TLS:-}" ]; then
    certificates=$build/viewer/tests/heatplate_test_certificates
    [ -x "$certificates" ] || { echo "build first: no $certificates" >&2; exit 1; }
    "$certificates" "$work/tls" > /dev/null
    tls_viewer=(--tls-cert "$work/tls/certificate.pem" --tls-key "$work/tls/key.pem")
    tls_client=(--tls "$work/tls/authority.pem")
  fi
  "$viewer" --port "$port" --http 127.0.0.1:0 "${tls_viewer[@]}" > "$work/viewer.out" 2>&1 &
  viewer_pid=$!
  pids+=("$viewer_pid")
  for _ in $(seq 100); do grep -q "Connected to the server" "$work/viewer.out" 2>/dev/null && break; sleep 0.05; done
  page=$(sed -n 's|.*Open https\{0,1\}://\([0-9.:]*\)/ in a browser.*|\1|p' "$work/viewer.out")
  [ -n "$page" ] || { echo "the viewer did not serve its page:" >&2; cat "$work/viewer.out" >&2; exit 1; }
  start_server bare; start_bare_reader bare
  paired=1
  [ "$(nproc)" -ge 6 ] || paired=0
  ((paired)) || kill -STOP "$bare_server_pid" "$bare_reader_pid"
  sleep "$warmup"

  idle0=$(cpu_ticks "$viewer_pid"); sleep "$seconds"; idle_ticks=$(( $(cpu_ticks "$viewer_pid") - idle0 ))
  awk -v t="$idle_ticks" -v hz="$ticks_per_second" -v s="$seconds" -v m="$(resident_mb "$viewer_pid")" \
    'BEGIN { printf "viewer with no tab: %.1f%% of a core, %d MB resident\n", t * 100 / hz / s, m }'

  # The bare reader's iterations a second over a window of the set-up's length.
  bare_window() {
    local b0 b1
    b0=$(marks "$bare_out"); sleep "$seconds"; b1=$(marks "$bare_out")
    per_second "$b0" "$b1"
  }
  # NAME COUNT CLIENT-ARGUMENTS...: COUNT tabs for the set-up's seconds, and the figures of
  # the server, the bare reader and the viewer over the same window.
  measure() {
    local name=$1 count=$2 t0 t1 bare tab_line rss
    shift 2
    if ((!paired)); then
      kill -STOP "$viewer_pid" "$server_pid"; kill -CONT "$bare_server_pid" "$bare_reader_pid"
      sleep "$warmup"; bare=$(bare_window)
      kill -STOP "$bare_server_pid" "$bare_reader_pid"; kill -CONT "$server_pid" "$viewer_pid"
    fi
    "$client" "$page" "$seconds" --tabs "$count" "$@" "${tls_client[@]}" > "$work/tabs.out" &
    local client_pid=$!
    # The client opens its tabs, warms up, and says when it starts counting: the window here is
    # the same one.
    while ! grep -q "^counting" "$work/tabs.out" 2>/dev/null && kill -0 "$client_pid" 2>/dev/null; do sleep 0.01; done
    # The servers' marks each second of the window: the ratio is taken a second at a time and
    # the median kept, so that a burst of load from elsewhere on one of the two counts once.
    local seconds_left v_marks=() b_marks=()
    t0=$(cpu_ticks "$viewer_pid")
    v_marks+=("$(marks "$work/server.out")"); b_marks+=("$(marks "$bare_out")")
    for ((seconds_left = ${seconds%.*}; seconds_left > 0; seconds_left--)); do
      sleep 1
      v_marks+=("$(marks "$work/server.out")"); b_marks+=("$(marks "$bare_out")")
    done
    t1=$(cpu_ticks "$viewer_pid")
    rss=$(resident_mb "$viewer_pid")
    pressure=$(cpu_pressure)
    wait "$client_pid" || { echo "the tabs failed:" >&2; cat "$work/tabs.out" >&2; exit 1; }
    tab_line=$(tail -1 "$work/tabs.out")
    awk -v name="$name" -v paired="$paired" -v alone="${bare:-0}" -v vm="${v_marks[*]}" -v bm="${b_marks[*]}" \
        -v ticks=$((t1 - t0)) -v hz="$ticks_per_second" -v rss="$rss" -v line="$tab_line" -v pressure="$pressure" 'BEGIN {
      n = split(vm, v, " ") - 1; split(bm, b, " ")
      for (i = 1; i <= n; i++) {
        with_viewer[i] = v[i + 1] - v[i]
        ratio[i] = with_viewer[i] / (paired ? b[i + 1] - b[i] : alone)
      }
      for (i = 2; i <= n; i++) for (j = i; j > 1 && ratio[j - 1] > ratio[j]; j--) { t = ratio[j]; ratio[j] = ratio[j - 1]; ratio[j - 1] = t }
      middle = n % 2 ? ratio[(n + 1) / 2] : (ratio[n / 2] + ratio[n / 2 + 1]) / 2
      rate = (v[n + 1] - v[1]) / n
      bare = paired ? (b[n + 1] - b[1]) / n : alone
      match(line, /least\/asked [0-9.]+/); least = substr(line, RSTART + 12, RLENGTH - 12)
      match(line, /median\/asked [0-9.]+/); tab_median = substr(line, RSTART + 13, RLENGTH - 13)
      match(line, /[0-9]+ bytes a frame/); bytes = substr(line, RSTART, RLENGTH - 13)
      match(line, /ask to frame [0-9.]+ ms \(median\), [0-9.]+/); waits = substr(line, RSTART + 13, RLENGTH - 13)
      sub(/ ms \(median\),/, "/", waits)
      handshakes = ""
      if (line ~ /TLS handshake [0-9.]+ ms \(median\), [0-9.]+/ && line !~ /TLS handshake 0\.0 ms/) {
        match(line, /TLS handshake [0-9.]+ ms \(median\), [0-9.]+/); handshakes = substr(line, RSTART + 14, RLENGTH - 14)
        sub(/ ms \(median\),/, "/", handshakes)
        handshakes = "; TLS handshake " handshakes " ms"
      }
      printf "%-27s server/bare %.3f (%.2f-%.2f; %5.0f of %5.0f it/s); tabs least/asked %s, median/asked %s; viewer %5.1f%% of a core, %4d MB; %6d bytes a frame; ask to frame %s ms; cpu pressure %s%%%s\n",
        name, middle, ratio[1], ratio[n], rate, bare, least, tab_median, ticks * 100 / hz / n, rss, bytes, waits, pressure, handshakes
    }'
  }
  for count in ${TABS:-1 10 100 1000}; do
    measure "$count tabs, 60/s, deflated" "$count" --deflate
    measure "$count tabs, cap 10, deflated" "$count" --deflate --cap 10
    [ -n "${PLAIN:-}" ] && measure "$count tabs, 60/s, plain" "$count"
    # Beside them one more tab (not counted) capped far above the display's rate, as ?fps=1000
    # asks, asking at a redraw of a 1000 Hz display: it should cost them no more than a tab.
    if [ -n "${CAPPED:-}" ]; then
      "$client" "$page" "$((seconds + 2))" --tabs 1 --deflate --cap 1000 --display-hz 1000 "${tls_client[@]}" \
        > "$work/capped.out" &
      capped_pid=$!
      pids+=("$capped_pid")
      measure "$count tabs + 1 at cap 1000" "$count" --deflate
      wait "$capped_pid" || { echo "the capped tab failed:" >&2; cat "$work/capped.out" >&2; exit 1; }
      sed 's/^/  the tab at cap 1000: /' "$work/capped.out"
    fi
  done
  # Tabs that ask and never read (stalled, or hostile), beside as many that draw.
  stalled=${STALLED:-100}
  measure "$stalled tabs + $stalled stalled" "$stalled" --deflate --stalled "$stalled"
  kill -INT "$viewer_pid"  # the viewer asks the server to end
  wait "$viewer_pid" || true
  # What the viewer read, showed and deflated over all the set-ups together.
  grep "frames deflated" "$work/viewer.out" || true
  ((paired)) || kill -CONT "$bare_server_pid" "$bare_reader_pid"
  exit 0
fi

chromium=${HEATPLATE_CHROMIUM:-$(command -v chromium || true)}
[ -n "$chromium" ] || { echo "no chromium on PATH (or set HEATPLATE_CHROMIUM)" >&2; exit 1; }
chromium_flags=(--headless --disable-gpu --disable-background-networking --disable-component-update
                --disable-sync --no-first-run --window-size=1100,720)
# Chromium's sandbox cannot start as root.
[ "$(id -u)" -eq 0 ] && chromium_flags+=(--no-sandbox)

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

measure_bare() {
  start_server bare; start_bare_reader bare
  sleep "$warmup"; b0=$(marks "$bare_out"); sleep "$seconds"; b1=$(marks "$bare_out")
  stop_bare bare
}
measure_viewer() {
  start_server view; start_viewer_and_page view
  sleep "$warmup"; v0=$(marks "$view_out"); sleep "$seconds"; v1=$(marks "$view_out")
  stop_viewer view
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
    # Each set-up goes first in every other round: what the one before it leaves behind (a
    # program's exit under wine, the browser closing) falls on both alike.
    if ((round % 2)); then measure_bare; measure_viewer; else measure_viewer; measure_bare; fi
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
