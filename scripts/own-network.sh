#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only the loopback up, so a program
# under test owns 127.0.0.1:47821 even while another copy runs on this machine, and in a
# mount namespace of its own (private propagation), so the file systems a test mounts (a FAT
# image, a read-only bind) are seen by its own programs only and go with it. Without the
# rights for namespaces the command runs as it is.
set -euo pipefail
if [ "$(id -u)" -eq 0 ] && unshare -n -m true 2>/dev/null; then
  exec unshare -n -m --propagation private sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
