#!/bin/bash
# Runs a fuzzer from its seed corpus for TARVO_FUZZ_SECONDS seconds (30 by
# default). Fails on a crash, a leak, a hang or a broken check; the input that
# did it is left in the working directory, named after the fuzzer.
set -u
fuzzer=$1
seeds=$2
seconds=${TARVO_FUZZ_SECONDS:-30}
# On a memory file system when there is one: each save syncs the disk.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
export TMPDIR=$work
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
"$fuzzer" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
  -artifact_prefix="$PWD/$(basename "$fuzzer")-" "$work/corpus" "$seeds" >"$work/log" 2>&1
code=$?
grep -E '^stat::(number_of_executed_units|new_units_added)|^Done [0-9]+ runs' "$work/log"
if [ $code -ne 0 ]; then
  tail -n 80 "$work/log"
  echo "FAIL: $(basename "$fuzzer") found a fault (exit $code)"
fi
exit $code
