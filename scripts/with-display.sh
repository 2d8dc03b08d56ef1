#!/usr/bin/env bash
# Runs a command with an X display (Xvfb and the xcompmgr compositor when none is
# set) and a session bus of its own (dbus-run-session when none is set).
set -euo pipefail
cleanup() { [ -n "${comp_pid:-}" ] && kill "$comp_pid" 2>/dev/null; [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null; true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do [ -e "/tmp/.X11-unix/X$n" ] || { disp=":$n"; break; }; done
  Xvfb "$disp" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${disp#:}" ] && break; sleep 0.05; done
  export DISPLAY="$disp"
  xcompmgr >/dev/null 2>&1 &
  comp_pid=$!
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  dbus-run-session -- "$@"
else
  "$@"
fi
