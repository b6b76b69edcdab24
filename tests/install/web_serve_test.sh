#!/bin/bash
# ./web --serve on a port that is taken, or that is no port, says so in one
# line and exits non-zero, before building anything. Run on a copy of the
# script whose build steps would only leave a mark.
set -u
source "$(dirname "$0")/../support/script_checks.sh"
root="$(cd "$(dirname "$0")/../.." && pwd)"
mkdir -p "$work/checkout/tools"
cp "$root/web" "$work/checkout/web"
for tool in packages.sh fresh_build_dir.sh; do
  printf '#!/bin/bash\ntouch "%s/built"\n' "$work" >"$work/checkout/tools/$tool"
  chmod +x "$work/checkout/tools/$tool"
done
# A port held by a listener for the whole test.
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen()
print(s.getsockname()[1], flush=True)
time.sleep(60)' >"$work/port" &
holder=$!
trap 'kill $holder; rm -rf "$work"' EXIT
while [ ! -s "$work/port" ]; do sleep 0.05; done
busy=$(cat "$work/port")
for port in "$busy" not-a-port; do
  "$work/checkout/web" --serve "$port" >"$work/out" 2>"$work/err"
  code=$?
  [ $code -ne 0 ] || fail "port $port: exit 0"
  [ "$(wc -l <"$work/err")" -eq 1 ] && grep -q -- "port $port" "$work/err" ||
    fail "port $port: $(cat "$work/err")"
  [ -s "$work/out" ] && fail "port $port printed $(cat "$work/out")"
done
[ -e "$work/built" ] && fail "the build ran before the port was found busy"
[ $failures -eq 0 ] && echo "web --serve: a busy port and a wrong one each said in one line, exit 1, nothing built"
exit $failures
