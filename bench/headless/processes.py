#!/usr/bin/env python3
"""Whole headless processes, as a test suite or a model check starts them by
the thousand, for one or more builds of tarvo taken in turn, round after
round, beside a floor: a C++ program that prints one line and ends (what
starting any program built like this one costs).

For each: the shared libraries the loader maps (LD_DEBUG=files), and the
median wall-clock milliseconds of `--version` and of a short whole game
(sound on, the flourish, level 1, one square pressed), with the ratio of each
to the floor's start.

Usage: bench/headless/processes.py [--rounds N] FLOOR TARVO [TARVO...]
(FLOOR: bench/headless_floor of a build with the benchmarks.)
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

GAME = "key y\nkey n\nkey 1\nkey n\nkey Enter\nkey 7\n"
MAPPED = re.compile(r"file=(\S+) \[\d+\];\s+generating link map")


def libraries(command, cwd):
    done = subprocess.run(command, cwd=cwd, input=GAME.encode(), stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, env=dict(os.environ, LD_DEBUG="files"))
    return len(set(MAPPED.findall(done.stderr.decode(errors="replace"))))


def timed_ms(command, cwd, stdin=b""):
    start = time.perf_counter()
    done = subprocess.run(command, cwd=cwd, input=stdin, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    took = (time.perf_counter() - start) * 1000
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} ended with {done.returncode}")
    return took


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=200)
    parser.add_argument("floor")
    parser.add_argument("builds", nargs="+")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="tarvo-processes-")
    floor = os.path.abspath(args.floor)
    builds = [os.path.abspath(b) for b in args.builds]
    starts = {floor: []}
    versions = {b: [] for b in builds}
    games = {b: [] for b in builds}
    for _ in range(args.rounds):
        starts[floor].append(timed_ms([floor], work))
        for build in builds:
            versions[build].append(timed_ms([build, "--version"], work))
            games[build].append(timed_ms([build, "--headless", "--seed", "3"], work, GAME.encode()))
    floor_ms = statistics.median(starts[floor])
    print(f"{args.rounds} rounds, load average {os.getloadavg()[0]:.2f} at the end")
    print(f"floor {floor}\n  libraries          {libraries([floor], work)}\n"
          f"  start ms           {floor_ms:.2f}")
    for build in builds:
        version_ms = statistics.median(versions[build])
        game_ms = statistics.median(games[build])
        print(f"{build}\n  libraries          {libraries([build, '--headless', '--seed', '3'], work)}"
              f"\n  --version ms       {version_ms:.2f}  ({version_ms / floor_ms:.2f}x the floor)"
              f"\n  whole game ms      {game_ms:.2f}  ({game_ms / floor_ms:.2f}x the floor)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
