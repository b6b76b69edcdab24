#!/bin/bash
# A trace that cannot be written (a full disk, a reader gone) ends the run as
# the window closing: the records are saved, one line on standard error, exit 74.
set -u
source "$(dirname "$0")/../../support/script_checks.sh"

check() {  # what, exit code
  local what=$1 code=$2
  [ "$code" -eq 74 ] || fail "$what: exit code $code, not 74"
  [ "$(stat -c %s "$work/tarvo1.hgh" 2>/dev/null)" = 56 ] || fail "$what: no 56-byte record file"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$what: standard error has $(wc -l <"$work/err") lines"
  grep -q '^tarvo: the trace could not be written' "$work/err" || fail "$what: $(cat "$work/err")"
  rm -f "$work/tarvo1.hgh"
}

script='key y\nkey n\nkey 1\nkey n\nkey Enter\nkey 7\nkey n\n'

if [ -w /dev/full ]; then
  printf "$script" | (cd "$work" && "$tarvo" --headless --seed 1 --trace /dev/full) 2>"$work/err"
  check "--trace /dev/full" $?
fi

# Standard output a pipe whose reader is gone: the signal it raises is ignored.
code=$(cd "$work" && printf "$script" | python3 -c '
import os, signal, subprocess, sys
r, w = os.pipe()
os.close(r)
with open("err", "wb") as err:
    p = subprocess.run([sys.argv[1], "--headless", "--seed", "1"], stdout=w, stderr=err,
                       restore_signals=True)
print(p.returncode)' "$tarvo")
check "a closed pipe" "$code"

[ $failures -eq 0 ] && echo "all passed"
exit $((failures > 0))
