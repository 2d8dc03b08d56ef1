#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit tests (ctest), the pages in
# headless Chromium, and the real program, each end-to-end test file on an Xvfb display, a
# session bus, a network namespace and a home of its own, side by side
# (scripts/run-tests.mjs; VB_TEST_JOBS sets how many at once).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build run test
scripts/build.sh -DVB_BUILD_TESTS=ON
exec node scripts/run-tests.mjs
