#!/bin/sh
# Runs a command on a virtual X display of its own (Xvfb, 1600 x 1000) under the openbox
# window manager: the windows get title bars and frames, the manager places them and
# keeps part of a window on the screen when it is moved off, as on a seller's desktop.
#
#   tools/with-window-manager.sh COMMAND [ARGS...]
#
# Xvfb picks a free display by itself (-displayfd), so that several runs can go at once.
# Needs Xvfb (Debian xvfb), openbox and xprop (x11-utils); tools/install-deps.sh installs
# them.
set -eu

for tool in Xvfb openbox xprop; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "with-window-manager.sh: $tool is missing (tools/install-deps.sh installs it)" >&2
    exit 2
  fi
done

work=$(mktemp -d)
xvfb=""
wm=""
stop() {
  if [ -n "$wm" ]; then kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
# Each wait is bounded: 10 s in steps of 0.05 s.
tries=200
until [ -s "$work/display" ]; do
  tries=$((tries - 1))
  if [ "$tries" -le 0 ] || ! kill -0 "$xvfb" 2>/dev/null; then
    echo "with-window-manager.sh: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 2
  fi
  sleep 0.05
done
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm=$!
# The manager runs once it has named itself on the root window.
tries=200
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  tries=$((tries - 1))
  if [ "$tries" -le 0 ] || ! kill -0 "$wm" 2>/dev/null; then
    echo "with-window-manager.sh: openbox did not start" >&2
    cat "$work/openbox.log" >&2
    exit 2
  fi
  sleep 0.05
done

status=0
"$@" || status=$?
exit "$status"
