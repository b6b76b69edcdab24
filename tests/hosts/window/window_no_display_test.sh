#!/usr/bin/env bash
# With no display to open a window on, the program says so on the terminal, the
# host's reason first, and ends as it does when detection finds no graphics
# hardware.
set -uo pipefail
tarvo="$(realpath "$1")"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cd "$dir"
# The leak checker cannot see into the display libraries SDL loads and unloads.
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ASAN_OPTIONS=detect_leaks=0 \
  XDG_DATA_HOME="$dir/data" timeout 60 "$tarvo" >out.txt 2>err.txt </dev/null
code=$?
</dev/null "$tarvo" --headless --adapter none >trace.txt 2>/dev/null
expected=$?
fail() { echo "FAILED: $*"; echo "stdout:"; cat out.txt; echo "stderr:"; cat err.txt; exit 1; }
[ "$code" -eq "$expected" ] || fail "exit code $code, headless without graphics hardware $expected"
[ "$(cat out.txt)" = "Graphics error:Graphics hardware not detected" ] || fail "standard output"
grep -qx "Graphics error:Graphics hardware not detected" err.txt || fail "standard error"
# The host's own words come first: why there is no window, then the refusal.
[ "$(grep -B1 -x "Graphics error:Graphics hardware not detected" err.txt | head -n 1)" = \
  "tarvo: no window can be opened: no display is named (DISPLAY is not set)" ] ||
  fail "no line before the refusal saying that no display is named"
# A display that is named but not there is named in the message.
env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:7919 ASAN_OPTIONS=detect_leaks=0 \
  XDG_DATA_HOME="$dir/data" timeout 60 "$tarvo" >out.txt 2>err.txt </dev/null
grep -qx "tarvo: no window can be opened: the display :7919 cannot be opened.*" err.txt ||
  fail "a display that is not there is not named"
# One terminal for both: the message once.
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ASAN_OPTIONS=detect_leaks=0 \
  XDG_DATA_HOME="$dir/data" timeout 60 "$tarvo" >both.txt 2>&1 </dev/null
[ "$(grep -c "Graphics error:" both.txt)" -eq 1 ] || fail "shown $(grep -c "Graphics error:" both.txt) times on one terminal"
[ "$(grep -B1 "Graphics error:" both.txt | head -n 1)" = \
  "tarvo: no window can be opened: no display is named (DISPLAY is not set)" ] ||
  fail "on one terminal, not the host's reason before the refusal"
[ -z "$(ls -A | grep -v -e out.txt -e err.txt -e trace.txt -e both.txt -e data)" ] || fail "files left: $(ls -A)"
echo "no display: the message on standard output and standard error, exit code $code"
