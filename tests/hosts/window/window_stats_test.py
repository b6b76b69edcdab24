"""What --stats reports about the window's pauses, and the CPU a wait for
input costs.

Usage: window_stats_test.py stats PATH-TO-TARVO
Exits 0 when every check holds, 1 with the reasons otherwise.
"""

import os
import re
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_harness import (  # noqa: E402
    Failure, Player, Window, closed, cpu_seconds, headless, play, run)


def test_stats(tarvo, workdir, xvfb):
    # With a mouse: the mouse-found window plays Squeak, 300 pauses of 2 ms.
    args = ["--mouse", "2", "--seed", "7"]
    trace, shots, steps = headless(tarvo, workdir, args, Player(answers=1))
    pauses_asked = sum(1 for _, event in trace if event.startswith("tone "))
    window = Window(tarvo, workdir, xvfb.display, [*args, "--stats"])
    play(window, trace, shots, steps)
    time.sleep(0.5)
    before = cpu_seconds(window.proc.pid)
    time.sleep(10)
    used = cpu_seconds(window.proc.pid) - before
    closed(window, "stats")
    pauses = re.search(r"(\d+) pauses ended late by median ([\d.]+) ms, 99th percentile ([\d.]+) "
                       r"ms, max ([\d.]+) ms", window.stderr)
    waits = re.search(r"waited for input ([\d.]+) s, using ([\d.]+) s of CPU", window.stderr)
    if not pauses or not waits:
        raise Failure(f"no --stats figures on standard error: {window.stderr!r}")
    count = int(pauses.group(1))
    median, p99, worst = map(float, pauses.group(2, 3, 4))
    waited, waited_cpu = map(float, waits.group(1, 2))
    if count < pauses_asked:
        raise Failure(f"{count} pauses counted; the headless run sounded {pauses_asked} tones")
    if used >= 0.1:
        raise Failure(f"waiting 10 s at a question used {used:.3f} s of CPU")
    if waited < 10 or waited_cpu >= 0.1:
        raise Failure(f"--stats: waited {waited} s using {waited_cpu} s of CPU")
    # How late pauses end depends on the machine's load: it is reported, not judged here.
    print(f"stats: {count} pauses late by median {median:.3f} ms, p99 {p99:.3f} ms, max "
          f"{worst:.3f} ms; 10 s at a question used {used:.3f} s of CPU ({waited:.1f} s waited, "
          f"{waited_cpu:.3f} s CPU by --stats)")


if __name__ == "__main__":
    sys.exit(run({"stats": test_stats}))
