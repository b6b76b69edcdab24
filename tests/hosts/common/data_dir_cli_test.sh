#!/bin/bash
# Where the records go: --data-dir, $XDG_DATA_HOME, ~/.local/share, the current
# directory headless; a record file from an old disk found there; a directory
# that cannot be made.
set -u
source "$(dirname "$0")/../../support/script_checks.sh"
# Sound on, no instructions, level 1: the champion of level 1 is drawn; then the window closes.
play='key y\nkey n\nkey 1\n'

mkdir "$work/here"
printf "$play" | (cd "$work/here" && "$tarvo" --headless --seed 1 >/dev/null 2>&1)
[ -f "$work/here/tarvo1.hgh" ] || fail "headless: no tarvo1.hgh in the current directory"

mkdir "$work/cwd"
printf "$play" | (cd "$work/cwd" && "$tarvo" --headless --seed 1 --data-dir ../disk/c >/dev/null 2>&1)
[ -f "$work/disk/c/tarvo1.hgh" ] || fail "--data-dir: not created with tarvo1.hgh in it"
[ -z "$(ls -A "$work/cwd")" ] || fail "--data-dir: files in the current directory: $(ls -A "$work/cwd")"

# A record file copied from a DOS disk, champion OLDDISK at level 1.
mkdir "$work/old"
python3 - "$work/old/TARVO1.HGH" <<'PY'
import struct, sys
def text(s, field):
    return bytes([len(s)]) + s.encode() + bytes(field - len(s))
b = text("7854", 4) + struct.pack("<3h3H", 9, 6, 6, 4321, 3150, 4200)
b += b"".join(text(n, 10) for n in ("OLDDISK   ", "TARVO     ", "TARVO     "))
b += struct.pack("<3h", 5, 0, 0)
assert len(b) == 56
open(sys.argv[1], "wb").write(b)
PY
printf "$play" | "$tarvo" --headless --seed 1 --data-dir "$work/old" >"$work/trace" 2>&1
grep -q ' text [0-9]* [0-9]* 0 1 9 "OLDDISK   "$' "$work/trace" || fail "TARVO1.HGH in the data directory not read"
grep -q ' text [0-9]* [0-9]* 0 1 9 "4321"$' "$work/trace" || fail "TARVO1.HGH's high score not shown"

# The window host: with no display it ends at once, but has made its directory first.
# window VAR=VALUE... [-- OPTION...]
window() {
  local vars=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do vars+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_DATA_HOME ASAN_OPTIONS=detect_leaks=0 \
    "${vars[@]}" "$tarvo" "$@" </dev/null >"$work/out" 2>"$work/err"
}
window HOME="$work/home" XDG_DATA_HOME="$work/xdg"
[ -d "$work/xdg/tarvo-kels" ] || fail "window: \$XDG_DATA_HOME/tarvo-kels not created"
[ -e "$work/home/.local" ] && fail "window: used ~/.local although XDG_DATA_HOME is set"
window HOME="$work/home"
[ -d "$work/home/.local/share/tarvo-kels" ] || fail "window: ~/.local/share/tarvo-kels not created"
window HOME="$work/home2" -- --data-dir "$work/given"
[ -d "$work/given" ] || fail "window --data-dir: not created"
[ -e "$work/home2/.local/share/tarvo-kels" ] && fail "window --data-dir: made the default directory too"

# Nowhere to put the records: a message, exit code 3, no game.
touch "$work/a-file"
for case in "headless:--headless --data-dir $work/a-file/tarvo" "window:--data-dir $work/a-file" \
  "no home:"; do
  read -r -a args <<<"${case#*:}"
  if [ "${case%%:*}" = "no home" ]; then
    env -u HOME -u XDG_DATA_HOME -u DISPLAY ASAN_OPTIONS=detect_leaks=0 "$tarvo" </dev/null \
      >"$work/out" 2>"$work/err"
  else
    env -u DISPLAY ASAN_OPTIONS=detect_leaks=0 "$tarvo" "${args[@]}" </dev/null >"$work/out" 2>"$work/err"
  fi
  code=$?
  [ $code -eq 3 ] || fail "${case%%:*}: exit code $code, not 3"
  grep -q '^tarvo: cannot use the data directory ' "$work/err" || fail "${case%%:*}: $(cat "$work/err")"
  [ -s "$work/out" ] && fail "${case%%:*}: the game ran: $(head -c 200 "$work/out")"
done
grep -q -- '--data-dir' "$work/err" || fail "no home: the message does not point at --data-dir"
grep -q 'HOME is not set' "$work/err" || fail "no home: the message does not name HOME: $(cat "$work/err")"
grep -q 'data directory :' "$work/err" && fail "no home: the message names an empty path: $(cat "$work/err")"

# An empty name given: the message names the option, not an empty path.
for mode in --headless ""; do
  # shellcheck disable=SC2086
  env -u DISPLAY ASAN_OPTIONS=detect_leaks=0 "$tarvo" $mode --data-dir '' </dev/null >"$work/out" 2>"$work/err"
  code=$?
  [ $code -eq 3 ] || fail "--data-dir '' ${mode:-window}: exit code $code, not 3"
  grep -q "^tarvo: cannot use the data directory given with --data-dir: the name is empty$" "$work/err" ||
    fail "--data-dir '' ${mode:-window}: $(cat "$work/err")"
done

[ $failures -eq 0 ] && echo "all passed"
exit $failures
