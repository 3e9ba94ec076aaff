#!/bin/sh
# Runs a command on a virtual X display of its own (Xvfb, 1600 x 1000) under the openbox
# window manager: the windows get title bars and frames, the manager places them and
# keeps part of a window on the screen when it is moved off, as on a seller's desktop.
#
#   tools/with-window-manager.sh COMMAND [ARGS...]
#
# Xvfb picks a free display by itself (-displayfd), so that several runs can go at once.
# A display on which Xvfb or openbox does not come up (a busy machine, a server ended from
# outside) is given up and started anew, three times at most; the logs of each failed
# start are printed. Needs Xvfb (Debian xvfb), openbox and xprop (x11-utils);
# tools/install-deps.sh installs them.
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
stop_wm() {
  if [ -n "$wm" ]; then kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; fi
  wm=""
}
stop_xvfb() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  xvfb=""
}
stop() {
  stop_wm
  stop_xvfb
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM

# What went wrong with the last start, and the logs that tell why.
failure=""
report() {
  echo "with-window-manager.sh: $failure" >&2
  for log in xvfb openbox; do
    if [ -s "$work/$log.log" ]; then
      echo "--- $log log" >&2
      cat "$work/$log.log" >&2
    fi
  done
}

# Waits until the command given succeeds, while every process in $needed runs: 10 s at
# most, in steps of 0.05 s.
needed=""
wait_until() {
  tries=200
  until "$@"; do
    tries=$((tries - 1))
    for pid in $needed; do kill -0 "$pid" 2>/dev/null || return 1; done
    [ "$tries" -gt 0 ] || return 1
    sleep 0.05
  done
}
display_named() { [ -s "$work/display" ]; }
# The display serves once a client gets an answer from it.
display_answers() { xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1; }
# The manager runs once it has named itself on the root window.
manager_named() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

start_xvfb() {
  : >"$work/display"
  : >"$work/openbox.log"
  # -noreset: the server does not start over when its last client leaves, so that a look
  # at the display before the manager is on it leaves the display as it is for the
  # manager's connection.
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  needed="$xvfb"
  if ! wait_until display_named; then
    failure="Xvfb did not start"
    return 1
  fi
  DISPLAY=":$(head -n 1 "$work/display")"
  export DISPLAY
  if ! wait_until display_answers; then
    failure="Xvfb did not answer on display $DISPLAY"
    return 1
  fi
}

start_wm() {
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm=$!
  needed="$xvfb $wm"
  if ! wait_until manager_named; then
    failure="openbox did not start on display $DISPLAY"
    if ! kill -0 "$xvfb" 2>/dev/null; then failure="$failure (Xvfb ended)"; fi
    return 1
  fi
}

start=1
until start_xvfb && start_wm; do
  report
  stop_wm
  stop_xvfb
  if [ "$start" -ge 3 ]; then
    echo "with-window-manager.sh: no display came up in $start starts" >&2
    exit 2
  fi
  start=$((start + 1))
  echo "with-window-manager.sh: starting a new display (start $start of 3)" >&2
done

status=0
"$@" || status=$?
exit "$status"
