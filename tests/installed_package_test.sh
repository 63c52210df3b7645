#!/usr/bin/env bash
# The packages as a user gets them: each unpacked into a fresh directory tree (dpkg -x, or
# the archive extracted), its declared dependencies and contents checked, and its server and
# viewer run against each other over loopback for a snapshot and an orderly end: the amd64
# package's natively, the arm64 package's under qemu, the Windows archive's under wine.
#
#   tests/installed_package_test.sh PACKAGE...
#     heatplate_<version>_amd64.deb, heatplate_<version>_arm64.deb, heatplate-<version>-win32.zip
#
# The Windows archive's programs run in the wine prefix WINEPREFIX (scripts/wine-prefix.sh).
set -euo pipefail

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

# run_pair NAME SERVER VIEWER [LAUNCHER...]: the server on a free port below the ephemeral
# range (another program may take one between the choice and the bind: then the server
# says so and another is tried), and the viewer's snapshot of frame 10, then "end".
run_pair() {
  local name=$1 server=$2 viewer=$3
  shift 3
  local launcher=("$@")
  local log=$root/$name-server.log port status
  for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 10000))
    timeout 120 "${launcher[@]}" "$server" "$port" > "$log" 2>&1 &
    server_pid=$!
    for _ in $(seq 600); do
      grep -q "Abriendo puerto" "$log" && break
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -0 "$server_pid" 2>/dev/null && break
    wait "$server_pid" || true
    server_pid=""
  done
  [ -n "$server_pid" ] || fail "$name: the server did not start: $(cat "$log")"

  local snapshot=$root/$name-snapshot.png
  timeout 120 "${launcher[@]}" "$viewer" --port "$port" --snapshot "$snapshot" --after 9 --end ||
    fail "$name: the viewer's snapshot run failed"
  status=0
  wait "$server_pid" || status=$?
  server_pid=""
  [ "$status" -eq 0 ] || fail "$name: the server exited with $status: $(tail -c 300 "$log")"
  tail -n 1 "$log" | tr -d '\r' | grep -qx 'Cerrando el socket...' ||
    fail "$name: the server's console does not end with its closing line"
  [ "$(head -c 8 "$snapshot" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$name: the snapshot is not a PNG"
  echo "$name: server and viewer ran, snapshot $(wc -c < "$snapshot") bytes"
}

# check_deb DEB ARCHITECTURE [LAUNCHER...]
check_deb() {
  local deb=$1 architecture=$2
  shift 2
  local version depends tree=$root/$architecture
  version=$(dpkg-deb -f "$deb" Version)
  [ "$(basename "$deb")" = "heatplate_${version}_${architecture}.deb" ] ||
    fail "$deb is not named heatplate_${version}_${architecture}.deb"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] || fail "$deb is not for $architecture"
  depends=$(dpkg-deb -f "$deb" Depends)
  for library in libc6 libgcc-s1 libstdc++6; do
    [[ $depends == *"$library "* ]] || fail "$deb: Depends lacks $library: $depends"
  done
  dpkg -x "$deb" "$tree"
  local server=$tree/usr/bin/heatplate viewer=$tree/usr/bin/heatplate-view
  [ -x "$server" ] && [ -x "$viewer" ] || fail "$deb lacks usr/bin/heatplate or usr/bin/heatplate-view"
  [ -f "$tree/usr/share/doc/heatplate/README.md" ] || fail "$deb lacks its README"
  local said
  said=$("$@" "$viewer" --version)
  [ "$said" = "heatplate-view $version" ] || fail "$deb: --version says '$said', the package $version"
  run_pair "package $version $architecture" "$server" "$viewer" "$@"
}

# The archive's start script under wine, as a user double-clicks it: it starts both
# programs and prints the address to open; the page is served there; Ctrl-C to the viewer
# (the server has a window of its own, which Ctrl-C does not reach) ends both in order.
run_start_script() {
  local folder=$1 out=$root/start-script.out port address viewer_pid="" status=0
  : > "$out"
  port=$((20000 + RANDOM % 10000))
  (cd "$(dirname "$folder")" &&
    WINEDEBUG=-all exec setsid wine cmd /c "$(basename "$folder")\\start-heatplate.cmd" "$port" 127.0.0.1:0 \
      > "$out" 2>&1 < /dev/null) &
  local script_pid=$!
  for _ in $(seq 1200); do
    grep -q "Connected to the server" "$out" && break
    kill -0 "$script_pid" 2>/dev/null || break
    sleep 0.05
  done
  grep -q "Connected to the server" "$out" || fail "start-heatplate.cmd did not start both programs: $(cat "$out")"
  address=$(grep -o 'Open http://127.0.0.1:[0-9]*/' "$out" | cut -c6-)
  local page_port=${address#http://127.0.0.1:}
  page_port=${page_port%/}
  local page
  page=$(exec 3<> "/dev/tcp/127.0.0.1/$page_port" &&
    printf 'GET / HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n' "$page_port" >&3 && cat <&3)
  grep -q '<canvas' <<< "$page" || fail "start-heatplate.cmd: no page at $address: $(head -c 300 <<< "$page")"
  # The viewer of this archive, by its own folder's path (wine shows Windows paths).
  local pid
  for pid in $(pgrep -f 'heatplate-view\.exe'); do
    tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -qF "$(basename "$root")" && viewer_pid=$pid
  done
  [ -n "$viewer_pid" ] || fail "start-heatplate.cmd: the viewer's process is not to be found"
  kill -INT "$viewer_pid"
  wait "$script_pid" || status=$?
  [ "$status" -eq 0 ] || fail "start-heatplate.cmd exited with $status: $(cat "$out")"
  grep -q "The server has ended after [0-9]* frames, as asked." "$out" ||
    fail "start-heatplate.cmd: the server did not end in order: $(cat "$out")"
  echo "start-heatplate.cmd: both programs started, the page served at $address, Ctrl-C ended both"
}

check_zip() {
  local zip=$1 name version
  name=$(basename "$zip" .zip)
  version=${name#heatplate-}
  version=${version%-win32}
  [ "$name" = "heatplate-$version-win32" ] || fail "$zip is not named heatplate-<version>-win32.zip"
  local listing
  listing=$(cmake -E tar tf "$zip" | sort)
  local expected
  expected=$(printf "$name/%s\n" README.txt heatplate-view.exe heatplate.exe start-heatplate.cmd | sort)
  [ "$listing" = "$expected" ] || fail "$zip holds $(tr '\n' ' ' <<< "$listing")instead of $(tr '\n' ' ' <<< "$expected")"
  local archive
  archive=$(realpath "$zip")
  (cd "$root" && cmake -E tar xf "$archive")
  local folder=$root/$name
  # A batch file's lines end in CRLF, which cmd.exe reads them by.
  [ "$(grep -c $'\r$' "$folder/start-heatplate.cmd")" = "$(wc -l < "$folder/start-heatplate.cmd")" ] ||
    fail "start-heatplate.cmd has lines without CRLF"
  # Nothing to install on Windows: the programs load no DLL beyond the system's own.
  local dlls
  dlls=$(objdump -p "$folder/heatplate-view.exe" "$folder/heatplate.exe" | sed -n 's/^\s*DLL Name: //p' |
    tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
  for dll in $dlls; do
    case $dll in
      kernel32.dll | msvcrt.dll | ws2_32.dll | mswsock.dll | bcrypt.dll | ntdll.dll | shell32.dll) ;;
      *) fail "$zip: a program loads $dll, which Windows does not have" ;;
    esac
  done
  local said
  said=$(WINEDEBUG=-all wine "$folder/heatplate-view.exe" --version | tr -d '\r')
  [ "$said" = "heatplate-view $version" ] || fail "$zip: --version says '$said', the archive $version"
  WINEDEBUG=-all run_pair "Windows archive $version" "$folder/heatplate.exe" "$folder/heatplate-view.exe" wine
  run_start_script "$folder"
  echo "Windows archive $version: $(tr '\n' ' ' <<< "$listing")(DLLs: $dlls)"
}

[ $# -gt 0 ] || fail "no package named"
for package in "$@"; do
  case $(basename "$package") in
    *_amd64.deb) check_deb "$package" amd64 ;;
    *_arm64.deb)
      sysroot=/usr/aarch64-linux-gnu
      check_deb "$package" arm64 qemu-aarch64 -L "$sysroot"
      ;;
    *-win32.zip) check_zip "$package" ;;
    *) fail "$package is none of the packages made" ;;
  esac
done
