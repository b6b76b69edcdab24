# Sourced by the script tests: $tarvo, the executable named by the first
# argument; $work, a scratch folder gone at the end; fail, which reports a
# check that failed and counts it in $failures.
tarvo=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
