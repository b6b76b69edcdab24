#!/bin/bash
# The executable's options: help, version, usage errors, and a mistyped command.
set -u
tarvo=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$tarvo" --help >"$work/out" 2>"$work/err"
[ $? -eq 0 ] || fail "--help exit code"
grep -q -- "--headless" "$work/out" || fail "--help does not list --headless"
grep -q -- "--adapter" "$work/out" || fail "--help does not list --adapter"

"$tarvo" --version >"$work/out" 2>"$work/err"
[ $? -eq 0 ] || fail "--version exit code"
grep -Eq '^tarvo [0-9]+\.[0-9]+\.[0-9]+$' "$work/out" || fail "--version prints $(cat "$work/out")"

for args in "--bogus" "--mouse 4" "--adapter svga" "--headless --heap lots" "--stats --headless"; do
  # shellcheck disable=SC2086
  "$tarvo" $args </dev/null >"$work/out" 2>"$work/err"
  code=$?
  [ $code -eq 2 ] || fail "$args: exit code $code, not 2"
  grep -q -- "--headless" "$work/err" || fail "$args: no usage on standard error"
  [ -s "$work/out" ] && fail "$args: wrote to standard output"
done

# A mistyped command ends the run with exit code 2, the trace ends with the exit.
printf 'bogus command\n' | (cd "$work" && "$tarvo" --headless --trace trace.txt) 2>"$work/err"
code=$?
[ $code -eq 2 ] || fail "bad command: exit code $code, not 2"
grep -q '^tarvo: input line 1: ' "$work/err" || fail "bad command: $(cat "$work/err")"
[ "$(tail -n 1 "$work/trace.txt" | cut -d' ' -f2-)" = "exit 2" ] || fail "trace does not end with exit 2"

[ $failures -eq 0 ] && echo "all passed"
exit $failures
