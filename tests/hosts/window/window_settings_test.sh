#!/usr/bin/env bash
# The window remembers its size, fullscreen and volume; see window_driver.py.
set -euo pipefail
exec python3 "$(dirname "$0")/window_driver.py" settings "$1"
