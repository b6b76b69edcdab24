#!/usr/bin/env bash
# The installer, run silently (/S) in a Wine prefix of its own, puts the game
# in C:\Program Files\Tarvo Kels (the 64-bit one), a Start menu entry under
# Tarvo Kels, and the Add/Remove Programs keys; the installed program runs;
# the uninstaller in the install folder, also silent, removes the folder, the
# entry and the keys within 60 s.
# Usage: installer_test.sh tarvo-kels-X.Y.Z-setup.exe  (77 when it or Wine is not there)
set -u
root="$(cd "$(dirname "$0")/../.." && pwd)"
installer=$1
if [ ! -f "$installer" ] || ! command -v wine >/dev/null; then
  echo "SKIPPED: no $installer or no Wine"
  exit 77
fi
work=$(mktemp -d)
export TARVO_WINEPREFIX="$work/prefix"
trap 'WINEPREFIX="$TARVO_WINEPREFIX" wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
wine() { "$root/tools/windows/wine.sh" "$@" </dev/null; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TarvoKels'
folder="$work/prefix/drive_c/Program Files/Tarvo Kels"
menu="$work/prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tarvo Kels"

# A 64-bit installer: the PE header's machine is x86-64 (8664).
machine=$(python3 -c 'import struct, sys
data = open(sys.argv[1], "rb").read(4096)
pe = struct.unpack_from("<I", data, 0x3c)[0]
print("%x" % struct.unpack_from("<H", data, pe + 4)[0])' "$installer")
[ "$machine" = 8664 ] || fail "the installer is not a 64-bit program (machine $machine)"
wine "$installer" /S || fail "the installer ended with $?"
for file in tarvo.exe SDL2.dll README.md LICENSE.txt uninstall.exe; do
  [ -f "$folder/$file" ] || fail "no $file in C:\\Program Files\\Tarvo Kels"
done
[ -e "$work/prefix/drive_c/Program Files (x86)/Tarvo Kels" ] && fail "installed under Program Files (x86)"
[ -f "$menu/Tarvo Kels.lnk" ] || fail "no Start menu entry Tarvo Kels\\Tarvo Kels.lnk"
entries=$(wine reg query "$key" | tr -d '\r')
for value in "DisplayName    REG_SZ    Tarvo Kels" \
  "UninstallString    REG_SZ    \"C:\\Program Files\\Tarvo Kels\\uninstall.exe\"" \
  "QuietUninstallString    REG_SZ    \"C:\\Program Files\\Tarvo Kels\\uninstall.exe\" /S"; do
  grep -qF "$value" <<<"$entries" || fail "the uninstall key has no '$value'"
done
version=$(cd "$work" && wine 'C:\Program Files\Tarvo Kels\tarvo.exe' --version)
[[ $version == "tarvo "* ]] || fail "the installed tarvo.exe --version says '$version'"

wine 'C:\Program Files\Tarvo Kels\uninstall.exe' /S || fail "the uninstaller ended with $?"
# The uninstaller goes on from a copy of itself in the temporary folder.
for _ in $(seq 1 60); do
  [ -e "$folder" ] || [ -e "$menu" ] || break
  sleep 1
done
[ -e "$folder" ] && fail "C:\\Program Files\\Tarvo Kels is still there after 60 s"
[ -e "$menu" ] && fail "the Start menu entry is still there after 60 s"
wine reg query "$key" >/dev/null 2>&1 && fail "the uninstall key is still there"
[ $failures -eq 0 ] && echo "installer: installed, ran and uninstalled silently"
exit $((failures > 0))
