#!/usr/bin/env bash
# Tries the README's two commands the way a newcomer would, on a brand-new Debian 12:
#  1. makes a minimal bookworm tree (debootstrap --variant=minbase) from the host's own
#     Debian package sources, which the tree then uses too;
#  2. makes it trust the host's certificate authorities (the machine may reach the package
#     registries through them) and nothing else of the host;
#  3. clones this repository's committed HEAD into it;
#  4. as root inside: the run command until the page answers and is fetched, then Ctrl-C
#     (SIGINT), checking that the server and the viewer both ended cleanly;
#  5. the test command to its end.
# Each command's install step runs with the host's network; the rest runs in a network
# namespace of its own with only a loopback, so its ports cannot meet other programs'.
# Needs root, the network to Debian's mirrors and the npm registry, many minutes and a
# few GB of disk. Not part of scripts/test.sh.
#
#   scripts/fresh-check.sh [TREE]     TREE defaults to build/fresh-debian12 (made anew)
#
# The npm registry and CA file that the host's npm uses are handed to the tree's npm at run
# time (npm_config_registry, npm_config_cafile); nothing of them is written anywhere.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
tree=${1:-$here/build/fresh-debian12}
tree=$(mkdir -p "$tree" && cd "$tree" && pwd)
# Root's home inside the tree, where the clone goes.
tree_home=/root
project=$tree_home/heatplate

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-check.sh: needs root (debootstrap, chroot, mounts)" >&2
  exit 2
fi

started=$SECONDS
phase_started=$SECONDS
phase() {
  printf '\n=== [%s] %s (previous phase %d s)\n' "$(date -u +%H:%M:%S)" "$*" $((SECONDS - phase_started))
  phase_started=$SECONDS
}
fail() {
  echo "fresh-check.sh: FAILED: $*" >&2
  exit 1
}

# --- mounts, and their undoing on every exit -------------------------------------------
mounted=()
mount_in_tree() { # TARGET MOUNT-ARGS...
  local target=$tree$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
}
# Processes still running inside the tree (a wine server, a hung test): this script
# started them. Returns 1 while any is left.
stop_tree_processes() {
  local pid root left=0
  for pid in /proc/[0-9]*; do
    root=$(readlink "$pid/root" 2>/dev/null) || continue
    if [ "$root" = "$tree" ]; then
      kill -KILL "${pid#/proc/}" 2>/dev/null || true
      left=1
    fi
  done
  return "$left"
}
cleanup() {
  local i
  for _ in $(seq 50); do
    stop_tree_processes && break
    sleep 0.2
  done
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
  done
  mounted=()
  if grep -q " $tree/" /proc/self/mounts; then
    echo "fresh-check.sh: still mounted under $tree:" >&2
    grep " $tree/" /proc/self/mounts >&2
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if grep -q " $tree/" /proc/self/mounts; then
  fail "something is still mounted under $tree"
fi

# --- the tree ----------------------------------------------------------------------------
phase "debootstrap --variant=minbase bookworm into $tree"
if ! command -v debootstrap >/dev/null; then
  apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
fi

# The host's Debian source files: those signed by Debian's archive keyring alone (or, in the
# one-line form, naming no key and only Debian's archive). Others (a vendor's Node.js, say)
# are not Debian 12's and stay out.
debian_sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  grep -Eq '^[[:space:]]*(deb|URIs:)' "$f" || continue
  if grep -Eiq 'signed-by' "$f"; then
    grep -Eio 'signed-by[:=][[:space:]]*[^] ]+' "$f" | grep -vq 'debian-archive-keyring' && continue
  else
    grep -E '^[[:space:]]*deb[[:space:]]' "$f" | grep -vq 'debian' && continue
  fi
  debian_sources+=("$f")
done
[ ${#debian_sources[@]} -gt 0 ] || fail "no Debian package source found in /etc/apt"
echo "host's Debian sources: ${debian_sources[*]}"
mirror=$(cat "${debian_sources[@]}" |
  sed -nE -e 's/^URIs:[[:space:]]*([^[:space:]]+).*/\1/p' \
          -e 's/^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+)[[:space:]]+bookworm[[:space:]].*/\2/p' |
  grep -v security | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}
echo "mirror: $mirror"

# Only an empty folder or an earlier tree is made anew.
if [ -n "$(ls -A "$tree")" ] && [ ! -f "$tree/etc/debian_version" ]; then
  fail "$tree is neither empty nor an earlier tree: not removing it"
fi
[ "$tree" != / ] || fail "the tree cannot be /"
rm -rf "$tree"
mkdir -p "$tree"
debootstrap --variant=minbase bookworm "$tree" "$mirror" > "$tree.debootstrap.log" 2>&1 ||
  { tail -n 20 "$tree.debootstrap.log"; fail "debootstrap"; }
tail -n 1 "$tree.debootstrap.log"

rm -f "$tree/etc/apt/sources.list"
for f in "${debian_sources[@]}"; do
  cp "$f" "$tree$f"
done
# Name resolution for the package mirrors and the npm registry.
cp /etc/resolv.conf "$tree/etc/resolv.conf"

mount_in_tree /proc -t proc proc
mount_in_tree /sys -t sysfs sysfs
mount_in_tree /dev --bind /dev
mount_in_tree /dev/pts --bind /dev/pts
mount_in_tree /dev/shm -t tmpfs -o mode=1777 shm

# Inside the tree as root with a clean environment: a login shell's PATH, HOME and nothing
# else of this one, but for the npm settings the host's npm needs to reach its registry. No
# locale either: a new machine (or a root shell) has none set, and the commands must work so.
npm_env=()
if command -v npm >/dev/null; then
  registry=$(npm config get registry 2>/dev/null || true)
  cafile=$(npm config get cafile 2>/dev/null || true)
  [ -n "$registry" ] && [ "$registry" != "undefined" ] && npm_env+=("npm_config_registry=$registry")
  if [ -n "$cafile" ] && [ "$cafile" != "null" ] && [ "$cafile" != "undefined" ]; then
    npm_env+=("npm_config_cafile=$cafile")
  fi
fi
in_tree() { # COMMAND (a bash script run in the project's clone)
  env -i HOME=$tree_home TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    "${npm_env[@]}" chroot "$tree" /bin/bash -c "cd $project && $1"
}
# The same, in a network namespace of its own with only the loopback up.
in_tree_offline() {
  unshare --net -- bash -c 'ip link set lo up && exec "$@"' _ \
    env -i HOME=$tree_home TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    chroot "$tree" /bin/bash -c "cd $project && $1"
}

phase "trusting the host's certificate authorities"
mkdir -p "$tree/usr/local/share/ca-certificates"
if [ -d /usr/local/share/ca-certificates ]; then
  cp -r /usr/local/share/ca-certificates/. "$tree/usr/local/share/ca-certificates/"
fi
ls "$tree/usr/local/share/ca-certificates"
mkdir -p "$tree$project"
in_tree 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ca-certificates >/dev/null && update-ca-certificates' ||
  fail "installing the certificate authorities"
for setting in "${npm_env[@]}"; do
  case $setting in
    npm_config_cafile=*) [ -f "$tree${setting#*=}" ] || fail "the host's npm CA file ${setting#*=} is not in the tree" ;;
  esac
done

phase "cloning the project (committed HEAD $(git -C "$here" rev-parse --short HEAD))"
rmdir "$tree$project"
git clone --quiet --no-local "$here" "$tree$project"
git -C "$tree$project" log --oneline -1

# --- the run command ---------------------------------------------------------------------
phase "run command, install step: scripts/install-deps.sh"
in_tree 'scripts/install-deps.sh' || fail "scripts/install-deps.sh"
in_tree 'command -v node || echo "no node: the plain install brings none"; dpkg-query -W -f="\${Package} \${Version}\n" cmake g++ libboost-dev libpng-dev'

phase "run command: scripts/run.sh until the page answers, then Ctrl-C"
# The driver runs inside the tree. Job control (set -m) gives run.sh a process group of its
# own whose SIGINT is not ignored, as at a terminal; Ctrl-C signals that group.
run_driver=$(cat <<'DRIVER'
set -u -m
# SIGINT as a terminal leaves it: a shell that was itself started in the background may
# hand its children SIGINT ignored, and a shell cannot trap a signal ignored on entry.
env --default-signal=INT scripts/run.sh > "$HOME/run.log" 2>&1 &
run_pid=$!
page=""
for _ in $(seq 1800); do   # the build comes first: up to 15 minutes
  page=$(sed -n 's/^Open \(http:[^ ]*\) .*/\1/p' "$HOME/run.log")
  [ -n "$page" ] && break
  kill -0 "$run_pid" 2>/dev/null || break
  sleep 0.5
done
tail -n 4 "$HOME/run.log"
[ -n "$page" ] || { echo "the viewer printed no page address"; cat "$HOME/run.log"; exit 1; }
hostport=${page#http://}; hostport=${hostport%/}
# The page, fetched with bash alone (a fresh Debian has no curl).
answered=0
for _ in $(seq 100); do
  if exec 3<>"/dev/tcp/${hostport%:*}/${hostport#*:}" 2>/dev/null; then
    printf 'GET / HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n' "$hostport" >&3
    timeout 10 cat <&3 > "$HOME/page.http"
    exec 3<&-
    head -n 1 "$HOME/page.http" | grep -q '^HTTP/1.1 200' && { answered=1; break; }
  fi
  sleep 0.2
done
[ "$answered" = 1 ] || { echo "the page did not answer"; cat "$HOME/page.http"; exit 1; }
echo "page: $(head -n 1 "$HOME/page.http" | tr -d '\r'), $(wc -c < "$HOME/page.http") bytes, saved as $HOME/page.http"
grep -o '<title>[^<]*</title>' "$HOME/page.http" || true
server_log=build/release/heatplate-server.log
for _ in $(seq 600); do   # frames flow: the server marks steps after the viewer connects
  grep -q 'Thread iniciado' "$server_log" && [ "$(tr -cd . < "$server_log" | wc -c)" -gt 100 ] && break
  sleep 0.1
done
echo "server console so far: $(head -c 200 "$server_log" | tr '\n' '|')..."
kill -INT -- "-$run_pid"
status=0
timeout 60 tail --pid="$run_pid" -f /dev/null || { echo "run.sh did not end within 60 s of Ctrl-C"; exit 1; }
wait "$run_pid" || status=$?
echo "run.sh exit status after Ctrl-C: $status"
echo "--- run.sh printed:"; cat "$HOME/run.log"
echo "--- the server's console ends with:"; tail -c 300 "$server_log"; echo
ok=1
[ "$status" = 0 ] || { echo "run.sh did not exit with 0"; ok=0; }
grep -q '^Stopped\.$' "$HOME/run.log" || { echo "run.sh did not say Stopped."; ok=0; }
grep -q 'did not end' "$HOME/run.log" && { echo "the server had to be killed"; ok=0; }
tail -n 1 "$server_log" | grep -q '^Cerrando el socket\.\.\.$' || { echo "the server's console does not end with its closing line"; ok=0; }
[ "$ok" = 1 ] && echo "both stopped cleanly"
[ "$ok" = 1 ]
DRIVER
)
in_tree_offline "$run_driver" || fail "the run command"
# Nothing of the run may be left: no process of the tree at all (seen from the host, where
# the tree's processes are those whose root it is).
left=""
for pid in /proc/[0-9]*; do
  [ "$(readlink "$pid/root" 2>/dev/null)" = "$tree" ] && left="$left ${pid#/proc/}($(cat "$pid/comm" 2>/dev/null))"
done
[ -z "$left" ] || fail "still running in the tree after Ctrl-C:$left"
echo "no process of the run is left"

# --- the test command --------------------------------------------------------------------
phase "test command, install step: scripts/install-deps.sh --all"
in_tree 'scripts/install-deps.sh --all' || fail "scripts/install-deps.sh --all"
in_tree 'echo "node $(node --version), npm $(npm --version), $(chromium --version 2>/dev/null)"; node -e "console.log(\"playwright-core \" + require(\"./viewer/page-tests/node_modules/playwright-core/package.json\").version)"'

phase "test command: scripts/test.sh"
in_tree_offline 'scripts/test.sh' 2>&1 | tee "$tree.test.log" || fail "scripts/test.sh (log: $tree.test.log)"
grep -E '^[0-9]+% tests passed|viewer_page|stages:' "$tree.test.log" || true
grep -q 'viewer_page\.[a-z_]* .*Passed' "$tree.test.log" || fail "the browser tests did not pass (skipped?)"
! grep -q 'viewer_page\.[a-z_]* .*Skipped' "$tree.test.log" || fail "browser tests were skipped"

phase "done"
echo "fresh-check.sh: both commands passed on a fresh Debian 12 in $((SECONDS - started)) s"
