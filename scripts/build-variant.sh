#!/usr/bin/env bash
# Builds DIR/varrow-beacon, the program with build-time settings of its own (the arguments
# after DIR go to the configure step), against the libraries of build/ as they are
# (scripts/build.sh first): only the settings' source and, when the pages' settings differ,
# the asset set are compiled (cmake/variant). Quiet unless it fails.
#
#   scripts/build-variant.sh build/e2e-feed -DVB_UPDATE_BASE=https://127.0.0.1:47830
#
# Test files running side by side may ask for the same DIR: one build of it at a time
# (a lock file beside it).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$(realpath -m "$1")"
shift
mkdir -p "$(dirname "$dir")"
exec 9>"$dir.lock"
flock 9
# A tree configured from another source (the whole project, as variants once were) is made
# anew.
if [ -f "$dir/CMakeCache.txt" ] &&
  ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$root/cmake/variant" "$dir/CMakeCache.txt"; then
  rm -rf "$dir"
fi
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$root/cmake/variant" -B "$dir" -DVB_MAIN_BUILD="$root/build" "$@" &&
  cmake --build "$dir" -j2; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
