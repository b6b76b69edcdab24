#!/bin/bash
# A packager's staged install: the files in their places, the menu entry,
# metadata and manual valid, and the installed program plays a game that
# keeps its records where it was told, reading nothing from the checkout.
set -u
source "$(dirname "$0")/../support/script_checks.sh"
build=$(dirname "$tarvo")
root="$(cd "$(dirname "$0")/../.." && pwd)"

DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  { echo "FAIL: cmake --install: $(cat "$work/install.log")"; exit 1; }
app=io.github.tarvo_kels.tarvo
# The window module of a build with a window, where its libdir puts it.
module=
if [ -f "$build/tarvo-window.so" ]; then
  module="usr/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")/tarvo-kels/tarvo-window.so"
fi
expected="usr/bin/tarvo${module:+
$module}
usr/share/applications/$app.desktop
usr/share/doc/tarvo/README.md
$(for doc in differences.md headless.md start_screen.png instructions_1.png instructions_2.png boss_screen.png notice.png; do
  echo "usr/share/doc/tarvo/docs/$doc"; done)
$(for s in 16 22 24 32 48 64 128 256; do echo "usr/share/icons/hicolor/${s}x${s}/apps/tarvo-kels.png"; done)
usr/share/icons/hicolor/scalable/apps/tarvo-kels.svg
usr/share/man/man6/tarvo.6
usr/share/metainfo/$app.metainfo.xml"
actual=$(cd "$work/stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$(LC_ALL=C sort <<<"$expected")" ] || fail "installed files:
$actual"
for s in 16 22 24 32 48 64 128 256; do
  size=$(head -c 24 "$work/stage/usr/share/icons/hicolor/${s}x${s}/apps/tarvo-kels.png" | tail -c 8 | od -An -tx1 | tr -d ' \n')
  [ "$size" = "$(printf '%08x%08x' "$s" "$s")" ] || fail "the ${s}x${s} icon is $size"
done

# Laid out as in the checkout, so that the README's links work.
for doc in README.md docs/*.md docs/*.png; do
  [ -f "$work/stage/usr/share/doc/tarvo/$doc" ] || continue
  cmp -s "$root/$doc" "$work/stage/usr/share/doc/tarvo/$doc" || fail "$doc installed changed"
done
cmp -s "$root/dist/icons/scalable/tarvo-kels.svg" "$work/stage/usr/share/icons/hicolor/scalable/apps/tarvo-kels.svg" ||
  fail "the scalable icon installed changed"

desktop="$work/stage/usr/share/applications/$app.desktop"
desktop-file-validate "$desktop" >"$work/out" 2>&1 || fail "desktop-file-validate: $(cat "$work/out")"
[ -s "$work/out" ] && fail "desktop-file-validate says: $(cat "$work/out")"
grep -qx 'Categories=Game;LogicGame;' "$desktop" || fail "the menu entry is not in Game"
grep -qx 'Icon=tarvo-kels' "$desktop" || fail "the menu entry's icon is not tarvo-kels"
# One name for the menu entry, the metadata and the window (the window test checks its class).
grep -qx "StartupWMClass=$app" "$desktop" || fail "the menu entry's StartupWMClass is not $app"
grep -q "<id>$app</id>" "$work/stage/usr/share/metainfo/$app.metainfo.xml" || fail "the metadata's id is not $app"
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$work/stage/usr/share/metainfo/$app.metainfo.xml" ||
  fail "the metadata does not launch $app.desktop"
appstreamcli validate --pedantic --no-net "$work/stage/usr/share/metainfo/$app.metainfo.xml" \
  >"$work/out" 2>&1 || fail "appstreamcli validate: $(cat "$work/out")"
grep -Eq '^(E|W|I|P):' "$work/out" && fail "appstreamcli validate says: $(cat "$work/out")"

# The manual renders without a warning, with every option of --help in it.
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$work/stage/usr/share/man/man6/tarvo.6" \
  >"$work/man.txt" 2>"$work/man.err" || fail "man -l failed"
[ -s "$work/man.err" ] && fail "man -l warns: $(cat "$work/man.err")"
for option in $("$tarvo" --help | grep -o -- '^  --[a-z-]*'); do
  grep -q -- "$option" "$work/man.txt" || fail "the manual lacks $option"
done
for section in OPTIONS KEYS MOUSE FILES "EXIT STATUS" "HEADLESS MODE" "SEE ALSO"; do
  grep -q "^$section" "$work/man.txt" || fail "the manual has no $section"
done
# SEE ALSO names the installed documentation, under the prefix it was installed to.
named=$(sed -n '/^SEE ALSO/,$p' "$work/man.txt" | grep -o '/usr/[^ ]*\.md' | LC_ALL=C sort | tr '\n' ' ')
[ "$named" = "/usr/share/doc/tarvo/README.md /usr/share/doc/tarvo/docs/differences.md /usr/share/doc/tarvo/docs/headless.md " ] ||
  fail "the manual's SEE ALSO names: $named"
for path in $named; do [ -f "$work/stage$path" ] || fail "the manual names $path, not installed"; done

# The installed copy plays a game (sound on, no instructions, level 1, the
# keys kept, Enter, then closed) with its records under the given directory,
# started elsewhere, and opens nothing in the checkout or the build.
mkdir "$work/elsewhere"
printf 'key y\nkey n\nkey 1\nkey n\nkey Enter\n' >"$work/input"
# The leak checker cannot run under strace; the headless tests check for leaks.
(cd "$work/elsewhere" && ASAN_OPTIONS=detect_leaks=0 strace -f -e trace=open,openat,stat,newfstatat,access -o "$work/strace" \
  "$work/stage/usr/bin/tarvo" --headless --seed 1 --data-dir "$work/records" \
  <"$work/input" >"$work/trace" 2>"$work/err")
code=$?
[ $code -eq 0 ] || fail "the installed copy ended with $code: $(cat "$work/err")"
tail -n 1 "$work/trace" | grep -q ' exit 0$' || fail "the trace ends with $(tail -n 1 "$work/trace")"
[ "$(stat -c %s "$work/records/tarvo1.hgh" 2>/dev/null)" = 56 ] || fail "no 56-byte record in --data-dir"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "files in the current directory: $(ls -A "$work/elsewhere")"
grep -F -e "$root" -e "$build" "$work/strace" | grep -v -F "$work" >"$work/reached"
[ -s "$work/reached" ] && fail "the installed copy reached into the checkout: $(head -3 "$work/reached")"

[ $failures -eq 0 ] && echo "staged install: $(wc -l <<<"$actual") files, all valid; the installed copy played"
exit $failures
