#!/usr/bin/env bash
# The packages as a user gets them: the .deb unpacked into a fresh directory tree (dpkg -x),
# its declared dependencies, and the installed server and viewer run against each other
# over loopback for a snapshot and an orderly end; the Windows archive's contents.
#
#   tests/installed_package_test.sh DEB [ZIP]
set -euo pipefail

deb=$1
zip=${2:-}
root=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
fail() {
  echo "installed_package_test: FAILED: $*" >&2
  exit 1
}

case $(basename "$deb") in
  heatplate_*_amd64.deb) ;;
  *) fail "$deb is not named heatplate_<version>_amd64.deb" ;;
esac
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libpng16-16; do
  [[ $depends == *"$library "* ]] || fail "Depends lacks $library: $depends"
done

dpkg -x "$deb" "$root"
server=$root/usr/bin/heatplate
viewer=$root/usr/bin/heatplate-view
[ -x "$server" ] && [ -x "$viewer" ] || fail "the package lacks usr/bin/heatplate or usr/bin/heatplate-view"
[ "$("$viewer" --version)" = "heatplate-view $version" ] || fail "--version says '$("$viewer" --version)', the package $version"

# The installed server on a free port below the ephemeral range (another program may take
# one between the choice and the bind: then the server says so and another is tried).
log=$root/server.log
for _ in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 10000))
  timeout 120 "$server" "$port" > "$log" 2>&1 &
  server_pid=$!
  for _ in $(seq 200); do
    grep -q "Abriendo puerto" "$log" && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$server_pid" 2>/dev/null && break
  wait "$server_pid" || true
  server_pid=""
done
[ -n "$server_pid" ] || fail "the installed server did not start: $(cat "$log")"

snapshot=$root/snapshot.png
timeout 60 "$viewer" --port "$port" --snapshot "$snapshot" --after 9 --end ||
  fail "the installed viewer's snapshot run failed"
status=0
wait "$server_pid" || status=$?
server_pid=""
[ "$status" -eq 0 ] || fail "the server exited with $status: $(tail -c 300 "$log")"
tail -n 1 "$log" | grep -qx 'Cerrando el socket...' || fail "the server's console does not end with its closing line"
[ "$(head -c 8 "$snapshot" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the snapshot is not a PNG"
echo "installed package $version: server and viewer ran, snapshot $(wc -c < "$snapshot") bytes"

if [ -n "$zip" ]; then
  [ "$(basename "$zip")" = "heatplate-$version-win32.zip" ] || fail "$zip is not named heatplate-$version-win32.zip"
  listing=$(cmake -E tar tf "$zip")
  for file in heatplate.exe README.txt; do
    grep -qx "heatplate-$version-win32/$file" <<< "$listing" || fail "$zip lacks $file: $listing"
  done
  echo "Windows archive $version: $(tr '\n' ' ' <<< "$listing")"
fi
