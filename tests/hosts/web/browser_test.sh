#!/usr/bin/env bash
# The web build played in Debian's chromium, headless; see browser_test.js.
# Skipped (exit 77) when there is no chromium: tools/packages.sh test installs it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tarvo="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
if ! command -v chromium >/dev/null && [ -z "${TARVO_CHROMIUM:-}" ]; then
  echo "SKIPPED: no chromium on the path"
  exit 77
fi
"$here/../../../web" >/dev/null
cd "$here"
if [ ! -d node_modules/playwright-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund >/dev/null
fi
exec node browser_test.js "$tarvo" "$here/../../../build-web/site"
