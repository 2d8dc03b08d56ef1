#!/usr/bin/env bash
# Runs a command with an X display (Xvfb and the xcompmgr compositor when none is
# set) and a session bus of its own (dbus-run-session when none is set).
set -euo pipefail
cleanup() { [ -n "${comp_pid:-}" ] && kill "$comp_pid" 2>/dev/null; [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null; true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a free display number itself and writes it to fd 3: runs side by side never
  # share a screen. Servers starting at the same moment can still race for one number, and
  # the loser ends: it is started again, a few times.
  numfile=$(mktemp)
  errfile=$(mktemp)
  for attempt in 1 2 3 4 5; do
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$numfile" >/dev/null 2>"$errfile" &
    xvfb_pid=$!
    # A loaded machine may take a while to start it: wait as long as it lives.
    until [ -s "$numfile" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; do sleep 0.05; done
    [ -s "$numfile" ] && break
    xvfb_pid=
    sleep "0.$((RANDOM % 10))"
  done
  if [ -z "$xvfb_pid" ]; then
    echo "with-display.sh: Xvfb did not start:" >&2
    cat "$errfile" >&2
    exit 1
  fi
  disp=":$(tr -d '[:space:]' <"$numfile")"
  rm -f "$numfile" "$errfile"
  export DISPLAY="$disp"
  xcompmgr >/dev/null 2>&1 &
  comp_pid=$!
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  dbus-run-session -- "$@"
else
  "$@"
fi
