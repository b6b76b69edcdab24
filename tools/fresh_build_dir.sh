#!/usr/bin/env bash
# Removes a build folder that an older checkout made with another generator
# than the presets' Ninja: CMake refuses to switch generators in place.
# Usage: tools/fresh_build_dir.sh DIR...
set -euo pipefail
for dir in "$@"; do
  cache="$dir/CMakeCache.txt"
  if [ -f "$cache" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$cache"; then
    rm -rf "$dir"
  fi
done
