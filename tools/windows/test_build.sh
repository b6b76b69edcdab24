#!/usr/bin/env bash
# Builds what the windows tests run (ctest -L windows): the Windows build
# with its test programs, zip and installer, in build-windows-test/, when
# mingw-w64, Wine and NSIS are installed; otherwise says so, and the windows
# tests skip. Usage: tools/windows/test_build.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
for tool in x86_64-w64-mingw32-g++-posix wine makensis; do
  if ! command -v "$tool" >/dev/null; then
    echo "windows: no $tool, so no Windows build; the windows tests skip (tools/packages.sh test installs it)" >&2
    exit 0
  fi
done
tools/windows/deps.sh build-windows-deps/prefix
tools/fresh_build_dir.sh build-windows-test
cmake --preset windows-test >/dev/null
cmake --build --preset windows-test -j "$(nproc)"
