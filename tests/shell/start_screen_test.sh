#!/usr/bin/env bash
# The README's picture tool renders a 640x200 PNG of the start screen.
set -euo pipefail
tarvo="$1"
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
bash "$root/tools/start_screen.sh" "$tarvo" "$out/start.png"
# PNG signature, then the IHDR chunk's width and height (big-endian).
signature="$(head -c 8 "$out/start.png" | od -An -tx1 | tr -d ' \n')"
[[ "$signature" == "89504e470d0a1a0a" ]] || { echo "not a PNG: $signature"; exit 1; }
size="$(head -c 24 "$out/start.png" | tail -c 8 | od -An -tx1 | tr -d ' \n')"
[[ "$size" == "00000280000000c8" ]] || { echo "not 640x200: $size"; exit 1; }
echo "start screen: 640x200 PNG"
