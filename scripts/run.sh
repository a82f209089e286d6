#!/usr/bin/env bash
# Builds OstraClient and runs it against the local platform server, all on this
# machine: installs the packages (as root), builds in build/ only what it runs
# (the client, the platform server, the played publisher and the installation
# folder), optimised, starts ostra-platform-server in the background (chat
# 127.0.0.1:2211, web 127.0.0.1:8880, and its nginx RTMP media server on
# 127.0.0.1:1935), runs build/OstraClient with OSTRA_HOME=build/ostra_home and
# stops the server when the client exits. Without a display the client runs
# under xvfb-run.
#
# build/ is configured exactly as scripts/test.sh configures it, so the two
# share it: neither rebuilds what the other has built.
#
#   scripts/run.sh                 install, build, run
#   OSTRA_SKIP_BUILD=1 scripts/run.sh   run what is built
#   OSTRA_SERVER_ARGS="--talker 1001:20003:5000" scripts/run.sh   extra server options
#   OSTRA_BUILD_DIR=/elsewhere scripts/run.sh   another build folder than build/
#   OSTRA_PUBLISHER=0 scripts/run.sh    no played publisher in room 1001
#
# In room 1001 a played member (欢乐豆, 20001) sits on microphone 1 and
# publishes a moving test pattern with a tone, so that video plays without a
# second client.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${OSTRA_BUILD_DIR:-$root/build}"
server="$build/tools/platformserver/ostra-platform-server"
client="$build/OstraClient"
home="$build/ostra_home"
log="$build/platform-server.log"

if [ "${OSTRA_SKIP_BUILD:-0}" != 1 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    "$root/scripts/setup.sh"
  else
    echo "run.sh: not root, so the packages are not installed; run scripts/setup.sh as root once if the build fails."
  fi
  export CCACHE_BASEDIR="$root"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRA_BENCH=OFF >/dev/null
  started=$SECONDS
  cmake --build "$build" -j"$(nproc)" --target OstraClient ostra-platform-server ostra-publisher installation
  echo "run.sh: built in $((SECONDS - started)) s."
fi

if [ ! -x "$server" ]; then
  echo "run.sh: the local platform server is not built ($server)." >&2
  exit 1
fi
if [ ! -x "$client" ]; then
  echo "run.sh: the client program is not yet built ($client); nothing to run." >&2
  exit 1
fi
if [ ! -d "$home" ]; then
  echo "run.sh: the installation folder is missing ($home); the build makes it." >&2
  exit 1
fi

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
if port_open 2211 || port_open 8880; then
  echo "run.sh: port 2211 or 8880 is already in use (another platform server?); stop it first." >&2
  exit 1
fi

# shellcheck disable=SC2086 # extra options are split on purpose
publisher=(--publisher 1001:20001)
if [ "${OSTRA_PUBLISHER:-1}" = 0 ]; then publisher=(); fi
"$server" --chat-port 2211 --web-port 8880 --crowd 1002:3000 "${publisher[@]}" ${OSTRA_SERVER_ARGS:-} >"$log" 2>&1 &
server_pid=$!
# shellcheck disable=SC2317 # called by the trap
stop_server() {
  if kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT
trap 'exit 130' INT TERM

for _ in $(seq 1 50); do
  if port_open 2211 && port_open 8880; then break; fi
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "run.sh: the platform server did not start; its log ($log):" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.2
done

echo "Local platform server running (chat 127.0.0.1:2211, web http://127.0.0.1:8880, media rtmp://127.0.0.1:1935; log: $log)."
echo "Demo accounts: 10001, 10002, 10003, 10005 or demo, each with the password 123456."
if [ "${#publisher[@]}" -gt 0 ]; then
  echo "Room 1001: a played member publishes a test pattern on microphone 1 (OSTRA_PUBLISHER=0 turns it off)."
fi

export OSTRA_HOME="$home"
status=0
if [ -z "${DISPLAY:-}" ]; then
  echo "No display (DISPLAY is not set): running the client under 'xvfb-run -a', so its windows are not visible."
  echo "To see them, run this script from a desktop session or with DISPLAY set to an X server."
  xvfb-run -a -s "-screen 0 1600x1000x24" "$client" "$@" || status=$?
else
  "$client" "$@" || status=$?
fi
exit "$status"
