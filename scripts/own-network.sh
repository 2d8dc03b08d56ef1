#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only the loopback up, so a program
# under test owns 127.0.0.1:47821 even while another copy runs on this machine. Without
# the rights for a namespace the command runs as it is.
set -euo pipefail
if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
