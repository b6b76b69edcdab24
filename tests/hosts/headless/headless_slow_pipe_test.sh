#!/bin/bash
# The same script plays the same whether it is read from a file, sent down a
# pipe at once, or sent a line at a time with pauses in between: an "after"
# acts when the script says, never when its line happens to arrive.
set -u
source "$(dirname "$0")/../../support/script_checks.sh"
# Mouse play at level 1. Round 1 is square 3, pressed at its wait; 1200 ms
# later, during round 2's playback (3 then 2), a click that the game drops;
# then round 2 pressed whole. Carried out late, at round 2's wait, the click
# would count as its first press.
cat >"$work/script" <<'SCRIPT'
key y
mouse release left
mouse release right
mouse release left
mouse release left
mouse release left 300 148
after 1200 mouse release left 300 148
mouse release left 300 148
mouse release left 524 148
SCRIPT
play() { "$tarvo" --headless --seed 2 --mouse 3 --data-dir "$work/$1" >"$work/$1.trace" 2>"$work/$1.err"; }
play file <"$work/script"
play at-once < <(cat "$work/script")
while IFS= read -r line; do
  sleep 0.3
  printf '%s\n' "$line"
done <"$work/script" | play slowly
for run in at-once slowly; do
  cmp -s "$work/file.trace" "$work/$run.trace" ||
    fail "$run: the trace differs from the file's: $(diff "$work/file.trace" "$work/$run.trace" | head -5)"
done
# The click came during the playback, and round 2 was passed: it scored 300.
grep -q '^7562 mouse-event 4 ' "$work/file.trace" || fail "no click at 7562 ms: $(grep mouse-event "$work/file.trace")"
grep -q '^8275 text 88 97 0 1 6 "300"$' "$work/file.trace" || fail "round 2 was not passed"
[ $failures -eq 0 ] && echo "all passed"
exit $failures
