#!/usr/bin/env bash
# Installs what is missing for the given purposes: Debian packages and npm packages.
#
#   scripts/install-deps.sh build run         what scripts/run.sh needs
#   scripts/install-deps.sh build run test    what scripts/test.sh needs
#   scripts/install-deps.sh build run bench   what bench/run-all.sh needs
#
#   build  the compiler, CMake and the libraries' headers; Node.js and the Lora faces (npm),
#          which the build compiles into the pages
#   run    what the program needs beside its libraries; a virtual display (Xvfb with the
#          xcompmgr compositor) and a session bus only when there is no display
#   test   the unit test library, the virtual display, Chromium and Playwright for the pages,
#          and the real peers the end-to-end tests drive
#   bench  the virtual display and the peers and load tools of the benchmarks
# No purpose given: all four.
set -euo pipefail
cd "$(dirname "$0")/.."

purposes=("$@")
[ ${#purposes[@]} -gt 0 ] || purposes=(build run test bench)

headless=(xvfb xcompmgr dbus)
packages=()
chromium=0
for purpose in "${purposes[@]}"; do
  case "$purpose" in
    build)
      packages+=(build-essential cmake pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev
        libxext-dev libxi-dev nlohmann-json3-dev libbrotli-dev libcurl4-openssl-dev libsodium-dev
        libzip-dev libmicrohttpd-dev libicu-dev)
      ;;
    run)
      packages+=(ca-certificates fonts-dejavu-core)
      [ -n "${DISPLAY:-}" ] || packages+=("${headless[@]}")
      ;;
    test)
      packages+=(googletest libgtest-dev libssl-dev "${headless[@]}" dbus-x11 xdotool x11-utils imagemagick
        python3-gi gir1.2-glib-2.0 curl wget openssl minisign mpv mpv-mpris sox tesseract-ocr
        tesseract-ocr-eng iproute2 fonts-dejavu-core patchelf dosfstools fusefat)
      chromium=1
      ;;
    bench)
      packages+=("${headless[@]}" xdotool x11-utils imagemagick curl openssl minisign mpv mpv-mpris
        sox wrk nginx-light iproute2 fonts-dejavu-core)
      ;;
    *)
      echo "install-deps.sh: unknown purpose '$purpose' (build, run, test, bench)" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  [[ " ${missing[*]} " == *" $p "* ]] && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js: any install that gives node and npm (some machines carry their own build).
command -v node >/dev/null && command -v npm >/dev/null || missing+=(nodejs npm)
# Chromium: one that is there already (tests/chromium.mjs finds it), or the distribution's.
if ((chromium)) && [ -z "${VB_CHROMIUM:-}" ] && ! command -v chromium >/dev/null &&
  ! command -v chromium-browser >/dev/null; then
  missing+=(chromium)
fi
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  # Ubuntu calls it chromium-browser.
  if [[ " ${missing[*]} " == *" chromium "* ]] && ! apt-cache show chromium >/dev/null 2>&1; then
    missing=("${missing[@]/#chromium/chromium-browser}")
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The Lora faces are a dependency of the build; Playwright (a dev dependency) drives the page
# tests only.
if [[ " ${purposes[*]} " == *" test "* ]]; then
  [ -d node_modules/@fontsource/lora ] && [ -d node_modules/playwright-core ] ||
    npm ci --no-audit --no-fund
elif [[ " ${purposes[*]} " == *" build "* ]]; then
  [ -d node_modules/@fontsource/lora ] || npm ci --omit=dev --no-audit --no-fund
fi
