#!/usr/bin/env bash
# Renders the start screen as the headless host shows it, for the README, and
# beside it boss_screen.png, instructions_1.png, instructions_2.png and notice.png.
# Usage: tools/start_screen.sh [TARVO [OUTPUT.png]]
# Without TARVO it builds one in build-docs/; OUTPUT defaults to docs/start_screen.png.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tarvo="$(bash "$root/tools/docs_tarvo.sh" "${1:-}")"
output="$(realpath -m "${2:-$root/docs/start_screen.png}")"

# The run writes its record file where it runs: keep that out of the tree.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
# Sound on, no instructions, level 1, the keys kept: the picture is taken while
# "Press Enter To Begin" waits.
printf 'key y\nkey n\nkey 1\nkey n\nshot %s\n' "$output" | "$tarvo" --headless --seed 1 >/dev/null

pictures="$(dirname "$output")"
# The instructions: both pages, turned with Enter.
printf 'key y\nkey y\nshot %s\nkey Enter\nshot %s\nkey Enter\n' \
  "$pictures/instructions_1.png" "$pictures/instructions_2.png" |
  "$tarvo" --headless --seed 1 >/dev/null
# The boss screen called up in the first turn, after a command it does not know.
printf 'key y\nkey n\nkey 1\nkey n\nkey Enter\nkey b\ntext dir\nkey Enter\nshot %s\n' \
  "$pictures/boss_screen.png" | "$tarvo" --headless --seed 1 >/dev/null
# The closing notice: the first game quit, no more games.
printf 'key y\nkey n\nkey 1\nkey n\nkey Enter\nkey q\nkey y\nkey n\nshot %s\nkey Enter\n' \
  "$pictures/notice.png" | "$tarvo" --headless --seed 1 >/dev/null
