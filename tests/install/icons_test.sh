#!/bin/bash
# The committed icons are what tools/make_icons.sh draws from the board now.
set -u
tarvo=$(realpath "$1")
root="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$root/tools/make_icons.sh" "$tarvo" "$work" || { echo "FAIL: make_icons.sh"; exit 1; }
failures=0
for s in 16 22 24 32 48 64 128 256; do
  committed="$root/dist/icons/${s}x${s}/tarvo-kels.png"
  differ=$(compare -metric AE "$committed" "$work/${s}x${s}/tarvo-kels.png" null: 2>&1)
  [ "$differ" = 0 ] || { echo "FAIL: ${s}x${s}: $differ pixels differ"; failures=$((failures + 1)); }
done
[ $failures -eq 0 ] && echo "icons: all 8 sizes as the board draws them"
exit $failures
