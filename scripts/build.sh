#!/usr/bin/env bash
# Configures and builds build/varrow-beacon, and the unit tests and the end-to-end tests' probes
# unless -DVB_BUILD_TESTS=OFF is given (arguments go to the configure step).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
cmake --build build -j"$(nproc)"
