#!/usr/bin/env bash
# The installed copy under Xvfb, as a new player starts it from the menu; see window_driver.py.
set -euo pipefail
exec python3 "$(dirname "$0")/../hosts/window/window_driver.py" installed "$1"
