#!/usr/bin/env bash
# The game calls the emulated PC's devices, never the host behind them: no
# host member, no HostOf, no host header other than the one the machine brings.
set -u
cd "$(dirname "$0")/../src"
found=$(grep -rn -E '\bhost(_)?\.|\.host\b|HostOf|#include *"platform/host/' shell game input windows)
if [ -n "$found" ]; then
  echo "game code reaches the host:"
  echo "$found"
  exit 1
fi
