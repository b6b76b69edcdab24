#!/usr/bin/env bash
# The README's picture tool renders a 640x200 PNG of the start screen, and
# beside it the instructions, the notice and the 640x400 text of the boss screen.
set -euo pipefail
tarvo="$1"
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
bash "$root/tools/start_screen.sh" "$tarvo" "$out/start.png"
# PNG signature, then the IHDR chunk's width and height (big-endian).
check() {
  local file="$out/$1" want="$2"
  signature="$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')"
  [[ "$signature" == "89504e470d0a1a0a" ]] || { echo "$1 is not a PNG: $signature"; exit 1; }
  size="$(head -c 24 "$file" | tail -c 8 | od -An -tx1 | tr -d ' \n')"
  [[ "$size" == "$want" ]] || { echo "$1 is not the size wanted: $size"; exit 1; }
}
check start.png 00000280000000c8
check instructions_1.png 00000280000000c8
check instructions_2.png 00000280000000c8
check notice.png 00000280000000c8
check boss_screen.png 0000028000000190
cmp -s "$out/instructions_1.png" "$out/instructions_2.png" && { echo "the two pages are one"; exit 1; }
echo "start screen, instructions and notice: 640x200 PNGs; boss screen: 640x400"
