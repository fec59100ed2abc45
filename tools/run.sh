#!/usr/bin/env bash
# Installs what is needed, builds the release configuration and runs the system on this computer:
# the host service with its desktop agent on this X display (or on an X server started here with a
# small demo desktop when there is none), one host account with a generated password, and the
# client `ravlin` connected to the host in a desktop manage session. Ctrl+C stops all of it.
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$(pwd)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

./tools/install_deps.sh
# The demo desktop when there is no X display: a window manager and a terminal to work in.
as_root apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends \
  openbox xterm x11-utils imagemagick >/dev/null

build_dir=${ORVEL_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVEL_BUILD_TESTS=OFF \
  -DORVEL_BUILD_BENCHMARKS=ON
cmake --build "$build_dir" -j "$(nproc)"
bin="$root_dir/$build_dir/bin"

if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
  echo "The host service runs as root: run this script as root or install sudo." >&2
  exit 1
fi

pids=()
service_pid=""
cleanup() {
  trap - EXIT INT TERM
  echo
  echo "Stopping..."
  # The service stops its agents and user interfaces itself.
  if [ -n "$service_pid" ]; then
    as_root kill -TERM "$service_pid" 2>/dev/null || true
    for _ in $(seq 1 100); do as_root kill -0 "$service_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

source tools/xvfb.sh
start_x() { # display, size
  orvel_start_xvfb "$1" "$2"
  pids+=("$ORVEL_XVFB_PID")
}

# The display: the user's own (the client then shows it inside itself), or, without one, a
# private X server with a demo desktop for the host and a second one for the client's window.
client_display=""
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "Sharing this X display ($DISPLAY)."
  if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then export XAUTHORITY="$HOME/.Xauthority"; fi
  client_display="$DISPLAY"
else
  unset XAUTHORITY
  host_n=$(orvel_free_display 50)
  start_x ":$host_n" 1600x900x24
  client_n=$(orvel_free_display $((host_n + 1)))
  start_x ":$client_n" 1700x1000x24
  export DISPLAY=":$host_n"
  client_display=":$client_n"
  openbox >/dev/null 2>&1 &
  pids+=($!)
  xterm -geometry 100x30+60+60 -title "Orvel demo desktop" >/dev/null 2>&1 &
  pids+=($!)
  echo "No X display: the host's desktop is an X server at $DISPLAY (1600x900) with a terminal,"
  echo "the client's window is on $client_display. See them with:"
  echo "  import -display $DISPLAY -window root host.png; import -display $client_display -window root client.png"
fi

# One host account with a fresh password. The settings live beside the programs.
settings="$bin/etc/host.json"
user="orvel"
password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=' | head -c 16)
printf '%s\n' "$password" | as_root "$bin/orvel_host_user" "$settings" "$user"

# Started by this script rather than by systemd: INVOCATION_ID marks the process as a service the
# way the service manager does, and SIGTERM stops it. The session's programs and file requests run
# as the user who runs this script (the display's authority file, else SUDO_UID names it). The
# service never serves a display as root: root alone (no sudo) lends the desktop to "nobody"
# when that account can reach the programs.
session_user=()
if [ "$(id -u)" -ne 0 ]; then
  session_user=(SUDO_UID="$(id -u)" SUDO_GID="$(id -g)")
elif [ -z "${SUDO_UID:-}" ] || [ "${SUDO_UID}" = 0 ]; then
  if setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$bin/ravlin_desktop_agent" 2>/dev/null; then
    echo "Run as root: the shared desktop's programs run as the account nobody."
    session_user=(SUDO_UID=65534 SUDO_GID=65534)
  else
    echo "Run as root, and the account nobody cannot reach $bin: the service serves no desktop."
    echo "Run this script as an ordinary user (it starts the service through sudo) instead."
  fi
fi
service_cmd=(env INVOCATION_ID="$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')"
             RAVLIN_LOG_LEVEL=0 DISPLAY="$DISPLAY" ${XAUTHORITY:+XAUTHORITY="$XAUTHORITY"}
             "${session_user[@]}" "$bin/ravlin_host_service")
if [ "$(id -u)" -eq 0 ]; then
  "${service_cmd[@]}" &   # env executes the service in place: this is its pid
  service_pid=$!
else
  sudo "${service_cmd[@]}" &
  for _ in $(seq 1 50); do
    service_pid=$(pgrep -n -f "^$bin/ravlin_host_service$" || true)
    [ -n "$service_pid" ] && break
    sleep 0.1
  done
fi

port=7050
for _ in $(seq 1 100); do
  (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break
  sleep 0.1
done
# Clients are let in once the session's tray interface has linked up with the service.
for _ in $(seq 1 200); do
  log=$(as_root sh -c "ls -t '$bin'/logs/ravlin_host_service-*.log 2>/dev/null | head -1")
  [ -n "$log" ] && as_root grep -q "User session started WITH connection to UI" "$log" && break
  sleep 0.1
done

addresses=$(hostname -I 2>/dev/null | tr ' ' '\n' | grep -v '^$' | head -3 | tr '\n' ' ' || true)
cat <<EOF

The host is running on TCP port $port.
  User:     $user
  Password: $password   (shown only now; run this script again for a new one)
From another computer: ravlin --address <this computer> --port $port --username $user \\
  --session-type desktop-manage   (this computer: ${addresses:-see 'ip addr'})
Opening the client in a desktop manage session. Ctrl+C stops everything.

EOF

DISPLAY="$client_display" "$bin/ravlin" --address 127.0.0.1 --port "$port" --username "$user" --password "$password" \
  --session-type desktop-manage &
pids+=($!)
wait "${pids[${#pids[@]}-1]}" || true
echo "The client window was closed; the host keeps running until Ctrl+C."
while as_root kill -0 "$service_pid" 2>/dev/null; do sleep 1; done
echo "The host service ended."
