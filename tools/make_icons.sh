#!/usr/bin/env bash
# Draws the hicolor icons from the game's own board, as the headless host
# shows it: the four squares in their frame, at the usual sizes and scalable.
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

# The scalable icon: the same board as rectangles of its colours, each run of
# one colour along a row, runs equal in consecutive rows joined, drawn over the
# colour of most runs (so that no seam shows between antialiased edges).
mkdir -p "$out/scalable"
convert "$work/board.png" -crop 454x200+186+0 +repage -depth 8 txt:- | awk '
NR == 1 { split($5, size, ","); width = size[1]; height = size[2]; next }
{
  split($1, at, /[,:]/); x = at[1]; y = at[2]; colour = $3
  if (x == 0) { start = 0; current = colour }
  else if (colour != current) { run(y, x); start = x; current = colour }
  if (x == width - 1) run(y, width)
}
function run(y, end) { runs[y] = runs[y] start ":" end - start ":" current " "; count[current]++ }
END {
  for (c in count) if (count[c] > most || (count[c] == most && c < background)) { most = count[c]; background = c }
  for (y = 0; y < height; y = below) {
    for (below = y + 1; below < height && runs[below] == runs[y]; below++) {}
    n = split(runs[y], list, " ")
    for (i = 1; i <= n; i++) {
      split(list[i], r, ":")
      if (r[3] == background) continue
      key = r[1] ":" r[2] ":" r[3]
      if (key in last && rect_y[last[key]] + rect_h[last[key]] == y) { rect_h[last[key]] += below - y; continue }
      rects++; last[key] = rects
      rect_x[rects] = r[1]; rect_y[rects] = y; rect_w[rects] = r[2]; rect_h[rects] = below - y; rect_c[rects] = r[3]
    }
  }
  printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 %d %d\">\n", width, width
  printf "  <g transform=\"scale(1 %g)\">\n", width / height
  printf "    <rect width=\"%d\" height=\"%d\" fill=\"%s\"/>\n", width, height, background
  for (i = 1; i <= rects; i++)
    printf "    <rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"/>\n", rect_x[i], rect_y[i], rect_w[i], rect_h[i], rect_c[i]
  printf "  </g>\n</svg>\n"
}' >"$out/scalable/tarvo-kels.svg"
# The Windows program's icon holds the same PNGs (tools/windows/make_ico.py).
python3 "$root/tools/windows/make_ico.py" "$out" "$out/tarvo-kels.ico"
