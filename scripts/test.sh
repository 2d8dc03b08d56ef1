#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit tests (ctest), the pages
# in headless Chromium and the real program under Xvfb with its own session bus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
status=0
(cd build && ctest --output-on-failure -j"$(nproc)") || status=1
node --test --test-reporter=spec tests/ui/ || status=1
env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS scripts/own-network.sh scripts/with-display.sh \
  node --test --test-concurrency=1 --test-reporter=spec tests/e2e/ || status=1
exit $status
