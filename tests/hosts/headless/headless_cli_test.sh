#!/bin/bash
# The executable's options: help, version, usage errors, and a mistyped command.
set -u
source "$(dirname "$0")/../../support/script_checks.sh"

"$tarvo" --help >"$work/out" 2>"$work/err"
[ $? -eq 0 ] || fail "--help exit code"
grep -q -- "--headless" "$work/out" || fail "--help does not list --headless"
grep -q -- "--adapter" "$work/out" || fail "--help does not list --adapter"
grep -Eq "Excludes|Needs" "$work/out" && fail "--help shows the parser's notes"
grep -q "local/share/tarvo-kels" "$work/out" || fail "--help does not say where the records are"
grep -q "7 8 4 5" "$work/out" || fail "--help does not give the keys"
# The window's usage: everything before the headless line.
window_usage=$(sed -n '/^Usage: tarvo /,/tarvo --headless/p' "$work/out" | sed '$d')
for option in --data-dir --fullscreen --scale --volume --mouse --seed --adapter --heap --stats; do
  grep -q -- "$option" <<<"$window_usage" || fail "the window usage lacks $option"
done

"$tarvo" --version >"$work/out" 2>"$work/err"
[ $? -eq 0 ] || fail "--version exit code"
grep -Eq '^tarvo [0-9]+\.[0-9]+\.[0-9]+$' "$work/out" || fail "--version prints $(cat "$work/out")"

for args in "--bogus" "--mouse 4" "--adapter svga" "--headless --heap lots" "--stats --headless" \
  "--volume 101" "--volume -1" "--scale 0" "--scale 9" "--headless --volume 5" "--headless --fullscreen" \
  "--headless --scale 2"; do
  # shellcheck disable=SC2086
  "$tarvo" $args </dev/null >"$work/out" 2>"$work/err"
  code=$?
  [ $code -eq 2 ] || fail "$args: exit code $code, not 2"
  grep -q -- "--headless" "$work/err" || fail "$args: no usage on standard error"
  [ -s "$work/out" ] && fail "$args: wrote to standard output"
done

# The heap's range in plain numbers.
for heap in 0 -5 1073741825 99999999999999999999; do
  "$tarvo" --headless --heap "$heap" </dev/null >"$work/out" 2>"$work/err"
  code=$?
  [ $code -eq 2 ] || fail "--heap $heap: exit code $code, not 2"
  [ "$(head -n 1 "$work/err")" = "tarvo: --heap: Value $heap not in range 1 to 1073741824" ] ||
    fail "--heap $heap: $(head -c 200 "$work/err")"
done
printf '' | "$tarvo" --headless --heap 1073741824 >"$work/out" 2>"$work/err" ||
  fail "--heap 1073741824 is refused: $(cat "$work/err")"

# A mistyped command ends the run with exit code 2, the trace ends with the exit.
printf 'bogus command\n' | (cd "$work" && "$tarvo" --headless --trace trace.txt) 2>"$work/err"
code=$?
[ $code -eq 2 ] || fail "bad command: exit code $code, not 2"
grep -q '^tarvo: input line 1: ' "$work/err" || fail "bad command: $(cat "$work/err")"
[ "$(tail -n 1 "$work/trace.txt" | cut -d' ' -f2-)" = "exit 2" ] || fail "trace does not end with exit 2"

# The options reach the emulated PC: the card that detection finds, the mouse driver.
for case in "vga:graphics 9 2 0" "ega:graphics 3 1 0" "ega64:graphics 4 1 0" "cga:graphics 1 4 0" \
  "hercules:graphics 7 0 0" "none:graphics -2 0 -2"; do
  printf 'key y\n' | "$tarvo" --headless --adapter "${case%%:*}" >"$work/out" 2>"$work/err"
  [ "$(grep -m 1 ' graphics ' "$work/out" | cut -d' ' -f2-)" = "${case#*:}" ] ||
    fail "--adapter ${case%%:*}: $(grep -m 1 ' graphics ' "$work/out")"
done
for case in ":mouse-reset 0 0" "none:mouse-reset 0 0" "2:mouse-reset 1 2" "3:mouse-reset 1 3"; do
  option=()
  [ -n "${case%%:*}" ] && option=(--mouse "${case%%:*}")
  printf 'key y\n' | "$tarvo" --headless "${option[@]}" >"$work/out" 2>"$work/err"
  [ "$(grep -m 1 ' mouse-reset ' "$work/out" | cut -d' ' -f2-)" = "${case#*:}" ] ||
    fail "${option[*]:-no --mouse}: $(grep -m 1 ' mouse-reset ' "$work/out")"
done

[ $failures -eq 0 ] && echo "all passed"
exit $failures
