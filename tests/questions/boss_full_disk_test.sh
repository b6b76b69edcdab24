#!/bin/bash
# The boss screen on a nearly full disk, with too small a heap for the
# picture: temp.scr cannot be written whole, and the half of it that was
# written must not keep the room the records then need. A small tmpfs is the
# disk; mounting one needs root.
set -u
source "$(dirname "$0")/../support/script_checks.sh"
disk="$work/disk"
mkdir "$disk"
if ! mount -t tmpfs -o size=64k tmpfs "$disk" 2>"$work/mount.err"; then
  echo "SKIPPED: cannot mount a small tmpfs: $(cat "$work/mount.err")"
  exit 77
fi
trap 'umount "$disk"; rm -rf "$work"' EXIT
# Two pages of the sixteen stay free: less than temp.scr's 64,000 bytes, more
# than the record file needs.
head -c $((14 * 4096)) /dev/zero >"$disk/filler"
# Sound on, no instructions, level 1, keys kept; the first game missed at once
# (it is counted in the records), a second one, and B in its first turn.
printf 'key y\nkey n\nkey 1\nkey n\nkey Enter\nkey 7\nkey y\nkey n\nkey 1\nkey Enter\nkey b\n' |
  "$tarvo" --headless --seed 1 --heap 63999 --data-dir "$disk" >"$work/trace" 2>"$work/err"
code=$?
[ $code -eq 101 ] || fail "exit code $code, not 101 (the picture's write error): $(cat "$work/err")"
grep -q '^[0-9]* console "IOError #101 while saving screen to disk\\n"$' "$work/trace" ||
  fail "no IOError #101 line: $(grep console "$work/trace")"
[ -e "$disk/temp.scr" ] && fail "the half-written temp.scr is still there ($(stat -c %s "$disk/temp.scr") bytes)"
[ -f "$disk/tarvo1.hgh" ] || fail "the records were not saved: $(cat "$work/err")"
# The games field of level 1 (offset 50) counts the first game.
games=$(od -An -tu1 -j50 -N1 "$disk/tarvo1.hgh" 2>/dev/null | tr -d ' ')
[ "$games" = 1 ] || fail "the record file counts ${games:-no} games at level 1, not 1"
grep -q 'the records are saved' "$work/err" || fail "the report does not say the records are saved: $(cat "$work/err")"
[ $failures -eq 0 ] && echo "all passed"
exit $failures
