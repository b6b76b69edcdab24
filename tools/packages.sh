#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, or says how.
# Usage: tools/packages.sh build|test|web|windows
set -euo pipefail

build_packages=(g++ cmake ninja-build pkg-config libsdl2-dev libpng-dev libcli11-dev libspeechd-dev)
test_packages=(clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool x11-apps imagemagick python3 emscripten brotli chromium firefox-esr pulseaudio nodejs desktop-file-utils appstream man-db strace x11-utils xfonts-base dpkg-dev file lintian openbox)
web_packages=(cmake ninja-build emscripten brotli python3)
# The Windows build (./windows) and its tests under Wine; dpkg-dev unpacks
# the Debian sources of the libraries it cross-builds.
windows_packages=(cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev libz-mingw-w64-dev wine wine64 nsis dpkg-dev python3)

wanted=("${build_packages[@]}")
if [ "${1:-build}" = test ]; then wanted+=("${test_packages[@]}" "${windows_packages[@]}"); fi
if [ "${1:-build}" = web ]; then wanted=("${web_packages[@]}"); fi
if [ "${1:-build}" = windows ]; then wanted=("${windows_packages[@]}"); fi

# SDL2, libpng, CLI11 and GoogleTest for Windows are built from Debian's
# sources: the running suite needs a deb-src line (unless TARVO_SDL2 names
# SDL2's own Windows files, the others still come from source).
source_line=""
if [ "${1:-build}" = windows ] || [ "${1:-build}" = test ]; then
  if ! apt-get source --print-uris -qq libsdl2 2>/dev/null | grep -q "^'"; then
    . /etc/os-release
    # Signed by the same key as the suite's deb line, as apt requires.
    key="$(grep -hs -m1 '^Signed-By:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' || true)"
    [ -n "$key" ] || key="$(grep -hos -m1 'signed-by=[^] ]*' /etc/apt/sources.list | cut -d= -f2 || true)"
    source_line="deb-src ${key:+[signed-by=$key] }http://deb.debian.org/debian ${VERSION_CODENAME} main"
  fi
fi
# The browser test installs its driver with npm; any npm on the path will do.
if [ "${1:-build}" = test ] && ! command -v npm >/dev/null; then wanted+=(npm); fi

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ -z "$source_line" ] && exit 0

list=/etc/apt/sources.list.d/tarvo-deb-src.list
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  if [ -n "$source_line" ]; then
    echo "Adding '$source_line' to $list for the Windows build's sources." >&2
    echo "$source_line" >"$list"
  fi
  [ ${#missing[@]} -eq 0 ] || echo "Installing the Debian packages ${missing[*]} with apt-get (once)." >&2
  apt-get update -qq
  [ ${#missing[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
else
  echo "Missing packages. Install them with:" >&2
  if [ -n "$source_line" ]; then
    echo "  sudo sh -c 'echo \"$source_line\" > $list && apt-get update && apt-get install -y ${missing[*]:-dpkg-dev}'" >&2
  else
    echo "  sudo apt-get install ${missing[*]}" >&2
  fi
  exit 1
fi
