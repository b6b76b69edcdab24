#!/usr/bin/env bash
# Prints the path of the tarvo the pictures in the tree are drawn with: TARVO
# when given, else one built optimised, without the window, in build-docs/.
# Usage: tools/docs_tarvo.sh [TARVO]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tarvo="${1:-}"
if [[ -z "$tarvo" ]]; then
  "$root/tools/fresh_build_dir.sh" "$root/build-docs"
  cmake -S "$root" -B "$root/build-docs" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_TESTS=OFF \
    -DTARVO_WINDOW=OFF >/dev/null
  cmake --build "$root/build-docs" -j "$(nproc)" --target tarvo >/dev/null
  tarvo="$root/build-docs/tarvo"
fi
realpath "$tarvo"
