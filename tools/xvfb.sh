# Sourced by the scripts in tools/: private X servers with the extensions that capture and input use.

# Prints the first display number from $1 on that no X server holds.
orvel_free_display() {
  local n=$1
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  echo "$n"
}

# Starts an X server on display $1 (":N") with screen size $2 (e.g. 1280x800x24), logging to $3
# (default /dev/null). Sets ORVEL_XVFB_PID and returns once the server's socket is there.
orvel_start_xvfb() {
  Xvfb "$1" -screen 0 "$2" -nolisten tcp \
    +extension RANDR +extension DAMAGE +extension XFIXES +extension XTEST >"${3:-/dev/null}" 2>&1 &
  ORVEL_XVFB_PID=$!
  local _
  for _ in $(seq 1 100); do
    [ -S "/tmp/.X11-unix/X${1#:}" ] && return 0
    kill -0 "$ORVEL_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "Xvfb $1 did not start (log: ${3:-none})" >&2
  return 1
}
