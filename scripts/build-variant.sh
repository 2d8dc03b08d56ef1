#!/usr/bin/env bash
# Builds DIR/varrow-beacon, the program with build-time settings of its own (the arguments
# after DIR go to the configure step), against the libraries of build/: build/ is brought up to
# date first (its varrow-beacon target, which builds every library, object and page a variant
# links), then only the settings' source and, when the pages' settings differ, the asset set
# are compiled (cmake/variant). Quiet unless it fails.
#
#   scripts/build-variant.sh build/e2e-feed -DVB_UPDATE_BASE=https://127.0.0.1:47830
#
# Test files running side by side may ask for the same DIR: one build of it at a time
# (a lock file beside it). build/ has a lock of its own (build.lock, which scripts/build.sh
# takes too): held alone while build/ is built, shared while variants build against it, so
# that a variant never mixes the source tree's pages with an older build's code nor links a
# half-built tree.
set -euo pipefail
asked="$(date +%s%N)" # see build/.built-as-of below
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
fail() {
  cat "$log" >&2
  exit 1
}
# Many ask at once, and each build of build/, up to date or not, takes a second or two: one
# that waited while a build began after it asked has build/ as up to date as its own would
# make it (build/.built-as-of: when the last build of build/ that succeeded began).
exec 8>"$root/build.lock"
flock 8
if [ "$(cat "$root/build/.built-as-of" 2>/dev/null || echo 0)" -lt "$asked" ]; then
  began="$(date +%s%N)"
  cmake --build "$root/build" --target varrow-beacon -j"$(nproc)" >"$log" 2>&1 || fail
  echo "$began" >"$root/build/.built-as-of"
fi
flock -s 8
{ cmake -S "$root/cmake/variant" -B "$dir" -DVB_MAIN_BUILD="$root/build" "$@" &&
  cmake --build "$dir" -j2; } >"$log" 2>&1 || fail
