#!/usr/bin/env bash
# Draws the hicolor icons from the game's own board, as the headless host
# shows it: the four squares in their frame, at the usual sizes.
# Usage: tools/make_icons.sh [TARVO [OUTPUT-DIR]]
# Without TARVO it builds one in build-docs/; OUTPUT-DIR defaults to dist/icons.
# Needs ImageMagick's convert.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tarvo="$(bash "$root/tools/docs_tarvo.sh" "${1:-}")"
out="$(realpath -m "${2:-$root/dist/icons}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Sound on, no instructions, level 1, the keys kept: the board waits for Enter.
printf 'key y\nkey n\nkey 1\nkey n\nshot %s\n' "$work/board.png" |
  (cd "$work" && "$tarvo" --headless --seed 1 >/dev/null)
# The board is x 186..639 of the 640x200 picture, whose pixels are 2.4 times
# as tall as wide: 454x200 pixels make a near square.
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$out/${size}x${size}"
  convert "$work/board.png" -crop 454x200+186+0 +repage -filter Triangle \
    -resize "${size}x${size}!" -strip "PNG24:$out/${size}x${size}/tarvo-kels.png"
done
