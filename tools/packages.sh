#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, or says how.
# Usage: tools/packages.sh build|test|web
set -euo pipefail

build_packages=(g++ cmake ninja-build pkg-config libsdl2-dev libpng-dev libcli11-dev)
test_packages=(clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool x11-apps imagemagick python3 emscripten brotli chromium firefox-esr pulseaudio nodejs desktop-file-utils appstream man-db strace x11-utils xfonts-base dpkg-dev file lintian)
web_packages=(cmake ninja-build emscripten brotli python3)

wanted=("${build_packages[@]}")
if [ "${1:-build}" = test ]; then wanted+=("${test_packages[@]}"); fi
if [ "${1:-build}" = web ]; then wanted=("${web_packages[@]}"); fi
# The browser test installs its driver with npm; any npm on the path will do.
if [ "${1:-build}" = test ] && ! command -v npm >/dev/null; then wanted+=(npm); fi

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing the Debian packages ${missing[*]} with apt-get (once)." >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
else
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
