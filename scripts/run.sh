#!/usr/bin/env bash
# Installs what is missing, builds and starts Varrow Beacon (under Xvfb on a machine
# without a display).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ -z "${DISPLAY:-}" ]; then
  exec scripts/with-display.sh build/varrow-beacon
fi
exec build/varrow-beacon
