#!/usr/bin/env bash
# The real tarvo in a window under Xvfb, driven through the X server; see window_driver.py.
set -euo pipefail
exec python3 "$(dirname "$0")/window_driver.py" keypad "$1"
