#!/bin/bash
# The README's headless example works as written after ./play has built
# build-release/tarvo: run from a checkout-like folder whose build-release/
# holds the program under test.
set -u
tarvo=$(realpath "$1")
root="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
example=$(grep -A6 "^After \`./play\` has built the game" "$root/README.md" | grep -m 1 '^printf .*build-release/tarvo --headless')
[ -n "$example" ] || { echo "FAIL: no headless example after ./play in the README"; exit 1; }
mkdir "$work/build-release"
ln -s "$tarvo" "$work/build-release/tarvo"
(cd "$work" && bash -c "$example" >"$work/trace" 2>"$work/err")
code=$?
[ $code -eq 0 ] || { echo "FAIL: the example ended with $code: $(cat "$work/err")"; exit 1; }
size="$(head -c 24 "$work/start.png" 2>/dev/null | tail -c 8 | od -An -tx1 | tr -d ' \n')"
[ "$size" = "00000280000000c8" ] || { echo "FAIL: no 640x200 start.png: '$size'"; exit 1; }
grep -q ' text [0-9]* [0-9]* 2 5 14 "Press Enter To Begin"$' "$work/trace" ||
  { echo "FAIL: the example did not reach the start prompt"; exit 1; }
echo "README example: $example"
