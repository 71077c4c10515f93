#!/bin/sh
# Runs a command with a virtual X display: starts Xvfb on a free display,
# exports DISPLAY, runs the command, stops Xvfb, and exits with the
# command's status.
#   tools/with-xvfb.sh COMMAND [ARGS...]
set -u

if [ "$#" -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "with-xvfb: Xvfb not found (tools/setup.sh installs it)" >&2
  exit 1
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/vkr-xvfb.XXXXXX") || exit 1
fifo="$dir/displayfd"
mkfifo "$fifo" || exit 1

# Xvfb picks a free display itself and writes its number to the fd.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
  3>"$fifo" >"$dir/xvfb.log" 2>&1 &
xvfb_pid=$!

stop_xvfb() {
  if [ -n "${xvfb_pid:-}" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
  fi
  rm -rf "$dir"
}
trap 'stop_xvfb; exit 130' INT TERM HUP

# Reading the fifo returns once Xvfb is listening (or EOF if it died).
display=""
read -r display <"$fifo" || true
if [ -z "$display" ]; then
  echo "with-xvfb: Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  stop_xvfb
  exit 1
fi

DISPLAY=":$display"
export DISPLAY
"$@"
status=$?
stop_xvfb
exit "$status"
