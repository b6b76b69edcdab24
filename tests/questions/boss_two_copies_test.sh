#!/bin/bash
# Two copies of the game with too small a heap for the picture, at the boss
# screen at once in one data directory: the second cannot take the first's
# temp.scr (it ends as a failed save does, its records kept), and the first
# gets its own picture back.
set -u
source "$(dirname "$0")/../support/script_checks.sh"
data="$work/data"
mkdir "$data"
# Sound on, no instructions, level 1, keys kept, the first turn: B.
to_boss='key y\nkey n\nkey 1\nkey n\nkey Enter\n'
mkfifo "$work/first.in"
"$tarvo" --headless --seed 1 --heap 63999 --data-dir "$data" <"$work/first.in" \
  >"$work/first.trace" 2>"$work/first.err" &
first=$!
exec 3>"$work/first.in"
# The picture as it is when B is pressed; "wait": nothing more until the prompt waits.
printf "${to_boss}dump %s\nkey b\nwait\n" "$work/before.pgm" >&3
for _ in $(seq 600); do
  grep -q ' wait line$' "$work/first.trace" && break
  kill -0 $first 2>/dev/null || break
  sleep 0.1
done
grep -q ' wait line$' "$work/first.trace" || fail "the first copy never reached the boss prompt"
cp "$data/temp.scr" "$work/first.scr" || fail "no temp.scr while the first copy is at its prompt"

printf "${to_boss}key b\ntext EXIT\nkey Enter\n" |
  "$tarvo" --headless --seed 2 --heap 63999 --data-dir "$data" >"$work/second.trace" 2>"$work/second.err"
code=$?
[ $code -eq 5 ] || fail "the second copy ended with $code, not 5: $(cat "$work/second.err")"
grep -q 'console "IOError #5 while saving screen to disk\\n"$' "$work/second.trace" ||
  fail "the second copy's save did not fail: $(grep console "$work/second.trace")"
grep -q 'in use by another running copy' "$work/second.err" ||
  fail "the second copy does not say why: $(cat "$work/second.err")"
[ -f "$data/tarvo1.hgh" ] || fail "the second copy did not save the records"
cmp -s "$data/temp.scr" "$work/first.scr" || fail "the first copy's temp.scr was changed or removed"

printf 'text EXIT\nkey Enter\ndump %s\n' "$work/after.pgm" >&3
exec 3>&-
wait $first
code=$?
[ $code -eq 0 ] || fail "the first copy ended with $code, not 0: $(cat "$work/first.err")"
cmp -s "$work/before.pgm" "$work/after.pgm" || fail "the first copy's picture did not come back as it was"
[ -e "$data/temp.scr" ] && fail "temp.scr left behind"
[ $failures -eq 0 ] && echo "all passed"
exit $failures
