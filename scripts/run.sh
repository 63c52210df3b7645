#!/usr/bin/env bash
# Builds the server and starts it: scripts/run.sh [PORT]
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-1800}
cmake --preset release >/dev/null
cmake --build --preset release --target heatplate
echo "Connect one client to TCP port $port, e.g.:"
echo "  python3 -c 'import socket,time; s=socket.create_connection((\"127.0.0.1\",$port)); s.recv(250000); time.sleep(0.5); s.send(b\"end\")'"
exec build/release/driver/heatplate "$port"
