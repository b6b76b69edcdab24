#!/bin/bash
# The committed icons are what tools/make_icons.sh draws from the board now,
# and the scalable one, drawn by librsvg at the board's own size, is the board.
set -u
tarvo=$(realpath "$1")
root="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$root/tools/make_icons.sh" "$tarvo" "$work" || { echo "FAIL: make_icons.sh"; exit 1; }
failures=0
for s in 16 22 24 32 48 64 128 256; do
  committed="$root/dist/icons/${s}x${s}/tarvo-kels.png"
  differ=$(compare -metric AE "$committed" "$work/${s}x${s}/tarvo-kels.png" null: 2>&1)
  [ "$differ" = 0 ] || { echo "FAIL: ${s}x${s}: $differ pixels differ"; failures=$((failures + 1)); }
done
svg="$root/dist/icons/scalable/tarvo-kels.svg"
cmp -s "$svg" "$work/scalable/tarvo-kels.svg" ||
  { echo "FAIL: scalable: $(diff "$svg" "$work/scalable/tarvo-kels.svg" | head -5)"; failures=$((failures + 1)); }
rendered="the scalable icon is not rendered (no gdk-pixbuf-thumbnailer)"
if command -v gdk-pixbuf-thumbnailer >/dev/null; then
  # Its square of 454 by 454 sampled at the middle of each of the board's 200 rows.
  printf 'key y\nkey n\nkey 1\nkey n\nshot %s\n' "$work/board.png" |
    (cd "$work" && "$tarvo" --headless --seed 1 >/dev/null)
  convert "$work/board.png" -crop 454x200+186+0 +repage "$work/board-only.png"
  gdk-pixbuf-thumbnailer -s 454 "$svg" "$work/svg.png" &&
    convert "$work/svg.png" -sample '454x200!' "$work/svg-board.png"
  differ=$(compare -metric AE "$work/board-only.png" "$work/svg-board.png" null: 2>&1)
  if [ "$differ" = 0 ]; then rendered="the scalable one renders as the board"
  else echo "FAIL: the scalable icon rendered: $differ pixels differ from the board"; failures=$((failures + 1)); fi
fi
[ $failures -eq 0 ] && echo "icons: all 8 sizes as the board draws them, and the scalable one; $rendered"
exit $failures
