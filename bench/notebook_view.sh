#!/usr/bin/env bash
# The live view in a notebook: the viewer's page framed as heatplate.notebook.show() frames it
# (its own HTML, served from another loopback port named with --frame-ancestor), open in plain
# headless Chromium (no automation attached), while a real kernel (nbclient running ipykernel)
# that has shown it sits idle. Prints the frames a second the framed page was sent (the viewer's
# count, one a redraw of the page: the display's rate) and the kernel's CPU over the window,
# which the frames never reach.
#
#   bench/notebook_view.sh [SECONDS]          (default 10)
#
# Needs a release build, chromium, and /usr/bin/python3 with python3-nbclient and python3-ipykernel.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${HEATPLATE_BUILD:-$here/build/release}
server=$build/driver/heatplate
viewer=$build/viewer/heatplate-view
seconds=${1:-10}
chromium=${HEATPLATE_CHROMIUM:-$(command -v chromium || true)}
[ -n "$chromium" ] || { echo "no chromium on PATH (or set HEATPLATE_CHROMIUM)" >&2; exit 1; }
[ -x "$server" ] && [ -x "$viewer" ] || { echo "build first: no $server or $viewer" >&2; exit 1; }
. "$here/bench/common.sh"
bench_workspace

port=$(free_port)
notebook_port=$(free_port)
"$server" "$port" > "$work/server.out" 2>&1 &
pids+=("$!")
wait_for Abriendo "$work/server.out"
"$viewer" --port "$port" --http 127.0.0.1:0 --frame-ancestor "http://127.0.0.1:$notebook_port" > "$work/viewer.out" 2>&1 &
viewer_pid=$!; pids+=("$viewer_pid")
wait_for "Connected to the server" "$work/viewer.out"
url=$(sed -n 's|.*Open \(http://[0-9.:]*/\S*\) in a browser.*|\1|p' "$work/viewer.out")

# The notebook's output as show() writes it, from another origin.
mkdir "$work/site"
PYTHONPATH="$here/python" /usr/bin/python3 -c '
import sys, heatplate.notebook
print("<!doctype html><title>notebook</title>" + heatplate.notebook.LiveView(sys.argv[1])._repr_html_())
' "$url" > "$work/site/index.html"
/usr/bin/python3 -m http.server "$notebook_port" --bind 127.0.0.1 --directory "$work/site" > "$work/site.out" 2>&1 &
pids+=("$!")
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$notebook_port") 2>/dev/null && break; sleep 0.05; done

# A kernel that has shown the view, idle over the window: its CPU from its own clock (all its threads).
cat > "$work/make.py" <<PYEOF
import nbformat
from nbformat.v4 import new_code_cell, new_notebook
cells = [new_code_cell("import heatplate.notebook, time\nheatplate.notebook.show('$url')"),
         new_code_cell("start, cpu = time.monotonic(), time.process_time()\ntime.sleep($seconds)\n"
                       "print(f'kernel {(time.process_time() - cpu) * 100 / (time.monotonic() - start):.2f}% of a core')")]
nbformat.write(new_notebook(cells=cells), "$work/idle.ipynb")
PYEOF
/usr/bin/python3 "$work/make.py"

chromium_flags=(--headless --disable-gpu --disable-background-networking --disable-component-update
                --disable-sync --no-first-run --window-size=1100,900)
[ "$(id -u)" -eq 0 ] && chromium_flags+=(--no-sandbox)
"$chromium" "${chromium_flags[@]}" --user-data-dir="$work/profile" "http://127.0.0.1:$notebook_port/" > "$work/chromium.out" 2>&1 &
chromium_pid=$!; pids+=("$chromium_pid")
opened=$(date +%s.%N)
PYTHONPATH="$here/python" PYDEVD_DISABLE_FILE_VALIDATION=1 /usr/bin/python3 -c '
import sys, nbclient, nbformat
notebook = nbformat.read(sys.argv[1], as_version=4)
nbclient.NotebookClient(notebook, timeout=600, kernel_name="python3").execute()
print(notebook.cells[1].outputs[0].text.strip())
' "$work/idle.ipynb" > "$work/kernel.out" 2>&1
kill "$chromium_pid"; wait "$chromium_pid" 2>/dev/null || true
open_for=$(awk -v a="$opened" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
kill -INT "$viewer_pid"; wait "$viewer_pid" || true
shown=$(sed -n 's/.* \([0-9]*\) of them on pages.*/\1/p' "$work/viewer.out")
[ -n "$shown" ] && [ "$shown" -gt 0 ] || { echo "the framed page drew nothing:" >&2; cat "$work/viewer.out" "$work/chromium.out" >&2; exit 1; }
awk -v n="$shown" -v t="$open_for" -v k="$(tail -1 "$work/kernel.out")" \
  'BEGIN { printf "the framed page was sent %d frames, %.0f/s while open; %s meanwhile\n", n, n / t, k }'
