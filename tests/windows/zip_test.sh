#!/usr/bin/env bash
# The zip holds one folder with tarvo.exe, SDL2.dll, README and LICENSE, and
# tarvo.exe runs from those files alone: in a Wine prefix of its own with no
# path to any other DLL, it plays a short headless game to its end.
# Usage: zip_test.sh tarvo-kels-X.Y.Z-windows-x64.zip  (77 when it or Wine is not there)
set -u
root="$(cd "$(dirname "$0")/../.." && pwd)"
zip=$1
if [ ! -f "$zip" ] || ! command -v wine >/dev/null; then
  echo "SKIPPED: no $zip or no Wine"
  exit 77
fi
work=$(mktemp -d)
trap 'WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work"
folder=$(basename "$zip" .zip)
listing=$(cd "$work" && find . -type f | sort | tr '\n' ' ')
wanted="./$folder/LICENSE.txt ./$folder/README.md ./$folder/SDL2.dll ./$folder/tarvo.exe "
[ "$listing" = "$wanted" ] || fail "the zip holds $listing, not $wanted"
export TARVO_WINEPREFIX="$work/prefix"
unset WINEPATH
mkdir "$work/play"
cd "$work/play" || exit 1
version=$("$root/tools/windows/wine.sh" "$work/$folder/tarvo.exe" --version </dev/null)
[ "$version" = "tarvo $(sed -n 's/^project(tarvo VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")" ] ||
  fail "--version says '$version'"
trace=$(printf 'key y\nkey n\nkey 1\nkey n\nkey Enter\nkey 7\nkey n\n' |
  "$root/tools/windows/wine.sh" "$work/$folder/tarvo.exe" --headless --seed 1)
code=$?
[ $code -eq 0 ] || fail "the headless game ended with $code"
[[ $(tail -n 1 <<<"$trace") == *" exit 0" ]] || fail "the trace does not end in exit 0"
[ -f tarvo1.hgh ] || fail "no tarvo1.hgh in the current directory"
# A data directory of any letters, given on the command line: Wine passes
# the UTF-8 of a UTF-8 locale on as Windows' wide names.
folder_name=$'T\xc3\xa4rv\xc3\xb6 \xe2\x98\xba \xe8\xa8\x98\xe9\x8c\xb2'  # Tärvö ☺ 記録 in UTF-8
printf 'key y\nclose\n' | LC_ALL=C.UTF-8 "$root/tools/windows/wine.sh" "$work/$folder/tarvo.exe" \
  --headless --seed 1 --data-dir "$folder_name" >/dev/null || fail "the run with --data-dir '$folder_name' failed"
[ -f "$folder_name/tarvo1.hgh" ] || fail "no tarvo1.hgh in '$folder_name': $(ls)"
[ $failures -eq 0 ] && echo "zip: $folder runs from its own files"
exit $((failures > 0))
