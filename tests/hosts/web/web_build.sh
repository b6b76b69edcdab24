#!/usr/bin/env bash
# The browser tests' fixture, all of it in the build tree: the web version
# configured by the web preset and built into WEB-BUILD-DIR (its site/ is what
# they serve), and their driver's npm packages installed in DRIVER-DIR, which
# holds copies of package.json and package-lock.json.
# Skipped (exit 77) without emscripten or a browser: tools/packages.sh test installs them.
# Usage: web_build.sh SOURCE-DIR WEB-BUILD-DIR DRIVER-DIR
set -euo pipefail
source_dir=$1 build=$2 driver=$3
command -v emcmake >/dev/null || { echo "SKIPPED: no emcmake on the path"; exit 77; }
command -v chromium >/dev/null || command -v firefox-esr >/dev/null || [ -n "${TARVO_CHROMIUM:-}${TARVO_FIREFOX:-}" ] ||
  { echo "SKIPPED: no chromium or firefox-esr on the path"; exit 77; }
# Debian's emscripten finds its JavaScript modules through Debian's own node path.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
# emcmake names emscripten's CMake toolchain; its own line about that is left out.
emcmake cmake --preset web -S "$source_dir" -B "$build" 2>&1 >/dev/null | { grep -v '^configure: ' || true; } >&2
cmake --build "$build" --target tarvo_site -j "$(nproc)" >/dev/null
cd "$driver"
if [ ! -d node_modules/puppeteer-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund >/dev/null
fi
echo "web_build: $build/site built, the browser test's driver installed in $driver/node_modules"
