#!/usr/bin/env bash
# Prints every benchmark figure: start-up, idle cost, pointer cost, hook endpoint, media feed,
# download announce latency, update. Not a test: no figure fails it. Takes about 45 minutes.
# Runs one Xvfb with xcompmgr and a session bus of its own for all of them
# (scripts/with-display.sh); each program started gets a fresh home and a private bus.
#
#   bench/run-all.sh                  all seven
#   bench/run-all.sh startup hook     only those (startup, idle, pointer, hook, media, downloads, update)
#
# Installs what is missing (scripts/install-deps.sh build run bench). build/varrow-beacon is
# measured as it is (built first when missing); the probes are CMake targets of build/
# (vb_bench_probes); build-bench/ holds a variant of the program whose update host is a local
# port, linked against build/'s libraries (scripts/build-variant.sh).
set -uo pipefail
cd "$(dirname "$0")/.."
benches=("$@")
[ ${#benches[@]} -gt 0 ] || benches=(startup idle pointer hook media downloads update)
update_port="${BENCH_UPDATE_PORT:-47893}"

scripts/install-deps.sh build run bench || exit 1
# A first build without the unit tests: GoogleTest is a test package.
[ -x build/varrow-beacon ] || scripts/build.sh -DVB_BUILD_TESTS=OFF || exit 1
# The probes, and what the variants link (the update benchmark's too), not the program itself.
{ cmake -S . -B build &&
  cmake --build build -j"$(nproc)" --target vb_bench_probes vb_app vb_main vb_assets; } >/dev/null ||
  exit 1
if [[ " ${benches[*]} " == *" startup "* ]]; then
  echo "building build-bench/varrow-beacon (update host https://127.0.0.1:${update_port})"
  scripts/build-variant.sh build-bench -DVB_UPDATE_BASE="https://127.0.0.1:${update_port}" || exit 1
fi

# Other instances of the program (other engineers' runs) take CPU and the hook port, and any
# heavy load skews the figures: before each benchmark, wait while either lasts, up to
# BENCH_WAIT_S seconds, then measure anyway and say so.
max_load="${BENCH_MAX_LOAD:-3}"
wait_quiet() {
  local deadline=$((SECONDS + ${BENCH_WAIT_S:-600})) others load
  while true; do
    others=$(pgrep -f build/varrow-beacon | tr '\n' ' ')
    load=$(cut -d' ' -f1 /proc/loadavg)
    if [ -z "$others" ] && awk -v l="$load" -v m="$max_load" 'BEGIN { exit !(l <= m) }'; then
      return
    fi
    if [ $SECONDS -ge $deadline ]; then
      echo "WARNING: measuring anyway: load average $load, other instances: ${others:-none}"
      return
    fi
    echo "waiting: load average $load (at most $max_load wanted), other instances: ${others:-none}"
    sleep 15
  done
}

echo "$(date -u '+%F %T UTC') $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
for b in "${benches[@]}"; do
  echo
  wait_quiet
  env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS scripts/with-display.sh node "bench/$b.mjs" \
    2> >(grep -v -e '^dbus-daemon\[' -e 'SpiRegistry daemon' -e '^X connection to' >&2) || status=1
done
echo
echo "$(date -u '+%F %T UTC') load average $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
