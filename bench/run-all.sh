#!/usr/bin/env bash
# Prints every benchmark figure: start-up, idle cost, pointer cost, hook endpoint, media feed,
# download announce latency, update. Not a test: no figure fails it. Takes about 45 minutes.
# Runs one Xvfb with xcompmgr and a session bus of its own for all of them
# (scripts/with-display.sh); each program started gets a fresh home and a private bus.
#
#   bench/run-all.sh                  all seven
#   bench/run-all.sh startup hook     only those (startup, idle, pointer, hook, media, downloads, update)
#
# build/varrow-beacon is measured as it is (built first when missing). build-bench/ holds
# the clock probe and a second build of the program whose update host is a local port.
set -uo pipefail
cd "$(dirname "$0")/.."
benches=("$@")
[ ${#benches[@]} -gt 0 ] || benches=(startup idle pointer hook media downloads update)
update_port="${BENCH_UPDATE_PORT:-47893}"

[ -x build/varrow-beacon ] || scripts/build.sh || exit 1
mkdir -p build-bench
g++ -std=c++20 -O2 -o build-bench/clock_probe bench/clock_probe.cpp -lX11 || exit 1
g++ -std=c++20 -O2 -shared -fPIC -o build-bench/startup_marks.so bench/startup_marks.cpp -ldl || exit 1
[ -x build/vb_view_probe ] || cmake --build build --target vb_view_probe >/dev/null || exit 1
if [[ " ${benches[*]} " == *" startup "* ]]; then
  echo "building build-bench/varrow-beacon (update host https://127.0.0.1:${update_port})"
  { cmake -S . -B build-bench -DVB_UPDATE_BASE="https://127.0.0.1:${update_port}" -DVB_BUILD_TESTS=OFF &&
    cmake --build build-bench -j"$(nproc)" --target varrow-beacon; } >build-bench/build.log 2>&1 ||
    { tail -20 build-bench/build.log; exit 1; }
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
