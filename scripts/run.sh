#!/usr/bin/env bash
# Installs what is missing to build and run (no test or benchmark tool), builds and starts
# Varrow Beacon (under Xvfb on a machine without a display).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build run
# The unit tests need GoogleTest, a test package: scripts/test.sh builds them.
scripts/build.sh -DVB_BUILD_TESTS=OFF
if [ -z "${DISPLAY:-}" ]; then
  exec scripts/with-display.sh build/varrow-beacon
fi
exec build/varrow-beacon
