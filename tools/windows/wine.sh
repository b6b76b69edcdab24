#!/usr/bin/env bash
# Runs a Windows program under Wine in the checkout's own Wine prefix, made
# on first use, quiet (no Wine debug lines on standard error), with no dialog
# offering Mono or Gecko. Usage: tools/windows/wine.sh PROGRAM.exe [ARGS...]
# TARVO_WINEPREFIX chooses another prefix, TARVO_WINEDEBUG what Wine reports.
set -euo pipefail
export WINEPREFIX="${TARVO_WINEPREFIX:-${TMPDIR:-/tmp}/tarvo-wine-$(id -u)}"
export WINEDEBUG="${TARVO_WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;${WINEDLLOVERRIDES:-}"
wine="$(command -v wine64 || command -v wine)"
# Made once, by the first of copies that start together; wineboot waits for
# the prefix to be whole.
ready="$WINEPREFIX/.tarvo-ready"
if [ ! -f "$ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$ready" ]; then
      "$wine" wineboot --init </dev/null >/dev/null 2>&1
      touch "$ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec "$wine" "$@"
