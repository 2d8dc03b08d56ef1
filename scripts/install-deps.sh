#!/usr/bin/env bash
# Installs what building, running and testing need: Debian packages and npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  build-essential cmake pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxext-dev libxi-dev
  nlohmann-json3-dev libbrotli-dev libcurl4-openssl-dev libsodium-dev libzip-dev
  libmicrohttpd-dev libicu-dev googletest libgtest-dev libssl-dev
  # run on a headless machine, and the real peers the tests drive
  xvfb xcompmgr xdotool x11-utils imagemagick dbus dbus-x11 python3-gi gir1.2-glib-2.0
  chromium curl wget openssl minisign mpv mpv-mpris sox tesseract-ocr tesseract-ocr-eng wrk
  nginx-light
  fonts-dejavu-core iproute2
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js: any install that gives node and npm (some machines carry their own build).
command -v node >/dev/null && command -v npm >/dev/null || missing+=(nodejs npm)
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
if [ ! -d node_modules/@fontsource/lora ] || [ ! -d node_modules/playwright-core ]; then
  npm ci --no-audit --no-fund
fi
