#!/usr/bin/env python3
"""What the window costs, measured from outside under Xvfb, for one or more
builds of tarvo, each run in turn:

  first frame   ms from starting the program until the window shows the start
                screen (the median of 5 starts), polled through the X library
  peak RSS      VmHWM at the end of a game, with the thread count
  flourish      CPU per second of real time from the answer to Sound until
                4.5 s later (the flourish ends after 4.36 s)
  game          CPU per second of real time while round 1 plays back, its
                square is pressed and round 2 plays back
  waiting       CPU per second of real time for 10 s at the ready prompt,
                3 s after it was drawn
  pauses        the lateness of pauses, and the delay from a key to its tone
                after 3 s of quiet, as --stats reports them (if the build has it)

Sound goes to SDL's file writer, as in the window tests.

Usage: bench/window/figures.py TARVO [TARVO...]
"""

import ctypes
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the checkout
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "hosts", "window"))
import window_harness as wd  # noqa: E402

ARGS = ["--mouse", "none", "--seed", "7"]


class XPixels:
    """Reads single pixels of the screen, fast enough to poll every millisecond."""

    def __init__(self, display):
        self.x = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.c_void_p
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XGetPixel.restype = ctypes.c_ulong
        self.x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.display = self.x.XOpenDisplay(display.encode())
        self.root = self.x.XDefaultRootWindow(self.display)

    def row(self, y, width):
        image = self.x.XGetImage(self.display, self.root, 0, y, width, 1, 0xFFFFFF, 2)
        if not image:
            return None
        return [self.x.XGetPixel(image, x, 0) for x in range(0, width, 16)]


def first_frame_ms(tarvo, workdir, xvfb, ref):
    """Starts the program and polls one screen row through the start screen's
    panel until it shows the headless picture's colours there."""
    pixels = XPixels(xvfb.display)
    _, _, rpix = ref
    # Row 100 of the picture in a 1280x960 window at (0, 32): screen row 32 + 480.
    y = 32 + 480
    wanted = []
    for x in range(0, 1280, 16):
        i = (100 * 640 + x // 2) * 3
        wanted.append(rpix[i] << 16 | rpix[i + 1] << 8 | rpix[i + 2])
    home = os.path.join(workdir, "first-frame")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, DISPLAY=xvfb.display, HOME=home, SDL_AUDIODRIVER="disk",
               SDL_DISKAUDIOFILE=os.devnull)
    start = time.monotonic()
    proc = subprocess.Popen([tarvo, *ARGS], cwd=home, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    shown = None
    while time.monotonic() - start < 10:
        row = pixels.row(y, 1280)
        if row and sum(1 for a, b in zip(row, wanted) if a == b) >= len(wanted) * 9 // 10:
            shown = (time.monotonic() - start) * 1000
            break
        time.sleep(0.0005)
    proc.kill()
    proc.wait()
    return shown


def cpu(pid):
    """CPU seconds of the threads alive now, to the nanosecond."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            total += int(open(f"/proc/{pid}/task/{task}/schedstat").read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total / 1e9


def status(pid, field):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(field + ":"):
            return line.split()[1]
    return "?"


def measure(tarvo, workdir, xvfb):
    figures = {}
    trace, shots, steps = wd.headless(tarvo, workdir, ARGS, wd.Player(rounds=1))
    starts = [first_frame_ms(tarvo, workdir, xvfb, shots[0]) for _ in range(5)]
    figures["first frame ms"] = statistics.median(s if s is not None else 1e9 for s in starts)

    raw = os.path.join(workdir, "sound.raw")
    window = wd.Window(tarvo, workdir, xvfb.display, [*ARGS, "--stats"],
                       env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": raw})
    pid = window.proc.pid
    # The flourish follows the answer to Sound.
    window.wait_for(shots[0], "the sound question")
    time.sleep(0.5)
    c0, t0 = cpu(pid), time.monotonic()
    window.xdotool(*steps[0].xdotool)
    time.sleep(4.5)
    figures["flourish CPU %"] = (cpu(pid) - c0) / (time.monotonic() - t0) * 100
    # The questions up to the ready prompt, then the wait there.
    ready = next(i for i, s in enumerate(steps) if s.headless == "key Enter")
    for i in range(1, ready):
        window.wait_for(shots[i], f"wait {i}")
        time.sleep(0.3)
        window.xdotool(*steps[i].xdotool)
    window.wait_for(shots[ready], "the ready prompt")
    time.sleep(3)
    c0, t0 = cpu(pid), time.monotonic()
    time.sleep(10)
    figures["waiting CPU %"] = (cpu(pid) - c0) / (time.monotonic() - t0) * 100
    # The game: round 1's playback, a press after 3 s of quiet, round 2's playback.
    c0, t0 = cpu(pid), time.monotonic()
    window.xdotool(*steps[ready].xdotool)
    window.wait_for(shots[ready + 1], "round 1's wait")
    used, spent = cpu(pid) - c0, time.monotonic() - t0
    time.sleep(3)
    c0, t0 = cpu(pid), time.monotonic()
    window.xdotool(*steps[ready + 1].xdotool)
    window.wait_for(shots[ready + 2], "round 2's wait")
    used += cpu(pid) - c0
    spent += time.monotonic() - t0
    figures["game CPU %"] = used / spent * 100
    figures["peak RSS MB"] = int(status(pid, "VmHWM")) / 1024
    figures["threads"] = status(pid, "Threads")
    window.close()
    figures["stats"] = " / ".join(l for l in window.stderr.splitlines() if l.startswith("tarvo:"))
    pauses = re.search(r"(\d+) pauses ended late by median ([\d.]+) ms, 99th percentile ([\d.]+) "
                       r"ms, max ([\d.]+) ms", window.stderr)
    if pauses:
        figures["pauses late p99 ms"] = float(pauses.group(3))
        figures["pauses late max ms"] = float(pauses.group(4))
    tones = re.search(r"reached the audio device after median ([\d.]+) ms, max ([\d.]+) ms",
                      window.stderr)
    if tones:
        figures["key to tone ms"] = f"{tones.group(1)} (max {tones.group(2)})"
    return figures


def main():
    results = []
    for tarvo in sys.argv[1:]:
        workdir = tempfile.mkdtemp(prefix="tarvo-figures-")
        xvfb = wd.Xvfb()
        try:
            results.append((tarvo, measure(os.path.abspath(tarvo), workdir, xvfb)))
        finally:
            for proc in reversed(wd.STARTED):
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            wd.STARTED.clear()
    for tarvo, figures in results:
        print(tarvo)
        for name, value in figures.items():
            print(f"  {name:20} {value:.3f}" if isinstance(value, float) else
                  f"  {name:20} {value}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
