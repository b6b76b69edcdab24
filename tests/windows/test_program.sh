#!/usr/bin/env bash
# Runs one of the Windows build's test programs under Wine, with the DLLs of
# the zip's folder. Usage: test_program.sh PROGRAM.exe ZIP-FOLDER
# Exits 77 when the program or Wine is not there.
set -u
root="$(cd "$(dirname "$0")/../.." && pwd)"
program=$1 stage=$2
if [ ! -f "$program" ] || ! command -v wine >/dev/null; then
  echo "SKIPPED: no $program or no Wine (tools/packages.sh test, then ./test builds it)"
  exit 77
fi
# Wine's drive Z: is the Unix root.
export WINEPATH="Z:${stage//\//\\}"
# From a folder on Z:, where the programs find the checkout's files by their Unix paths.
cd "$(dirname "$program")" && exec "$root/tools/windows/wine.sh" "$program" --gtest_brief=1
