#!/usr/bin/env bash
# Configures and builds build/varrow-beacon, and the unit tests and the end-to-end tests' probes
# unless -DVB_BUILD_TESTS=OFF is given (arguments go to the configure step).
set -euo pipefail
cd "$(dirname "$0")/.."
# Alone in build/: no variant builds against it meanwhile (scripts/build-variant.sh), and a
# variant that asked before this build began and waited for it takes it as its own
# (build/.built-as-of).
exec 8>build.lock
flock 8
began="$(date +%s%N)"
cmake -S . -B build -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
cmake --build build -j"$(nproc)"
echo "$began" >build/.built-as-of
