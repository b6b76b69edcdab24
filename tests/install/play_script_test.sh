#!/bin/bash
# ./play says in one line that it builds when there is no build yet, and
# nothing more on later starts; the game gets the player's arguments. Run on
# a copy of the script with a stand-in cmake that "builds" a stand-in game.
set -u
root="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/checkout/tools" "$work/bin"
cp "$root/play" "$work/checkout/play"
cp "$root/tools/fresh_build_dir.sh" "$work/checkout/tools/"
printf '#!/bin/bash\nexit 0\n' >"$work/checkout/tools/packages.sh"
cat >"$work/bin/cmake" <<'FAKE'
#!/bin/bash
# --build --preset release: the build leaves a game that prints its arguments.
if [ "$1 $2 $3" = "--build --preset release" ]; then
  printf '#!/bin/bash\necho "game $*"\n' >build-release/tarvo
  chmod +x build-release/tarvo
  echo "compiler chatter"
fi
FAKE
chmod +x "$work/checkout/play" "$work/checkout/tools/packages.sh" "$work/bin/cmake"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
mkdir -p "$work/checkout/build-release"
for run in first again; do
  PATH="$work/bin:$PATH" "$work/checkout/play" --scale 2 >"$work/out" 2>"$work/err"
  [ "$(cat "$work/out")" = "game --scale 2" ] || fail "$run: the game printed $(cat "$work/out")"
  lines=$(wc -l <"$work/err")
  if [ $run = first ]; then
    [ "$lines" -eq 1 ] && grep -q "^Building Tarvo Kels" "$work/err" || fail "first: $(cat "$work/err")"
  else
    [ "$lines" -eq 0 ] || fail "again: $(cat "$work/err")"
  fi
done
[ $failures -eq 0 ] && echo "play: one line while it builds the first time, quiet after"
exit $failures
