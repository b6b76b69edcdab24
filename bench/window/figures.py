#!/usr/bin/env python3
"""What the window costs, measured from outside under Xvfb, for one or more
builds of tarvo, each run in turn:

  first frame   ms from starting the program until the window shows the start
                screen (the median of 7 starts, the builds' taken in turn),
                polled through the X library
  peak RSS      VmHWM at the end of a game, with the thread count
  flourish      CPU per second of real time from the answer to Sound until
                4.5 s later (the flourish ends after 4.36 s)
  game          CPU per second of real time while round 1 plays back, its
                square is pressed and round 2 plays back
  waiting       CPU per second of real time for 10 s at the ready prompt,
                3 s after it was drawn
  pauses        the lateness of pauses, and the delay from a key to its tone
                after 3 s of quiet, as --stats reports them (if the build has it)

With --games RUNS ROUNDS, instead: RUNS games of ROUNDS rounds of each build
in turn, played from outside (keys through XTest), the screen's four squares
polled through the X library and the sound file's growth noted: the pressed
squares and the flourish's lit squares that never showed on the screen, and
from each key to its square lit and to its tone (the time the sound file grew
past the tone's first sample: see Watcher.heard).

With --floor FLOOR (the build's bench/window_floor: SDL2 alone opening a
1280x960 window, filling it with one colour, playing silence), the floor is
measured beside the builds: its first frame (until its colour shows) in the
same alternating starts, its peak RSS after it has been up as long as the
build's game took, after each build's; and each build's first frame and peak
RSS as a multiple of the floor's.

Sound goes to SDL's file writer, as in the window tests.

Usage: bench/window/figures.py [--floor FLOOR] TARVO [TARVO...]
       bench/window/figures.py --games RUNS ROUNDS TARVO [TARVO...]
"""

import ctypes
import threading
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
STARTS = 7  # first frames of each program, taken in turn
FLOOR_RGB = 0x2060A0  # what bench/window/floor.cpp fills its window with


def start_screen_row(ref):
    """What the start screen shows where first_frame_ms looks."""
    _, _, rpix = ref
    wanted = []
    for x in range(0, 1280, 16):
        i = (100 * 640 + x // 2) * 3
        wanted.append(rpix[i] << 16 | rpix[i + 1] << 8 | rpix[i + 2])
    return wanted


def first_frame_ms(program, args, workdir, xvfb, wanted):
    """Starts the program and polls one screen row until it shows the wanted
    colours there: for the game, through the start screen's panel."""
    pixels = wd.XPixels(xvfb.display)
    # Row 100 of the picture in a 1280x960 window at (0, 32): screen row 32 + 480.
    y = 32 + 480
    home = os.path.join(workdir, "first-frame")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, DISPLAY=xvfb.display, HOME=home, SDL_AUDIODRIVER="disk",
               SDL_DISKAUDIOFILE=os.devnull)
    start = time.monotonic()
    proc = subprocess.Popen([program, *args], cwd=home, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    shown = None
    while time.monotonic() - start < 10:
        row = pixels.row(y, 0, 1280, 16)
        if row and sum(1 for a, b in zip(row, wanted) if a == b) >= len(wanted) * 9 // 10:
            shown = (time.monotonic() - start) * 1000
            break
        time.sleep(0.0005)
    proc.kill()
    proc.wait()
    return shown


class Cpu(threading.Thread):
    """CPU seconds of all the process's threads, to the nanosecond: each
    thread's as last seen, polled every 5 ms, so that a thread that ends (the
    audio device's, when it is closed) still counts up to its last poll."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.seen = {}
        self.lock = threading.Lock()
        self.running = True
        self.poll()
        self.start()

    def poll(self):
        try:
            tasks = os.listdir(f"/proc/{self.pid}/task")
        except FileNotFoundError:
            return
        for task in tasks:
            try:
                ns = int(open(f"/proc/{self.pid}/task/{task}/schedstat").read().split()[0])
            except (FileNotFoundError, ProcessLookupError):
                continue
            with self.lock:
                self.seen[task] = max(ns, self.seen.get(task, 0))

    def run(self):
        while self.running:
            self.poll()
            time.sleep(0.005)

    def __call__(self):
        self.poll()
        with self.lock:
            return sum(self.seen.values()) / 1e9


def status(pid, field):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(field + ":"):
            return line.split()[1]
    return "?"


def measure(tarvo, workdir, xvfb, played):
    """Everything but the first frame, played from the headless run played."""
    figures = {}
    trace, shots, steps = played
    raw = os.path.join(workdir, "sound.raw")
    up = time.monotonic()
    window = wd.Window(tarvo, workdir, xvfb.display, [*ARGS, "--stats"],
                       env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": raw})
    pid = window.proc.pid
    cpu = Cpu(pid)
    # The flourish follows the answer to Sound.
    window.wait_for(shots[0], "the sound question")
    time.sleep(0.5)
    c0, t0 = cpu(), time.monotonic()
    window.xdotool(*steps[0].xdotool)
    time.sleep(4.5)
    figures["flourish CPU %"] = (cpu() - c0) / (time.monotonic() - t0) * 100
    # The questions up to the ready prompt, then the wait there.
    ready = next(i for i, s in enumerate(steps) if s.headless == "key Enter")
    for i in range(1, ready):
        window.wait_for(shots[i], f"wait {i}")
        time.sleep(0.3)
        window.xdotool(*steps[i].xdotool)
    window.wait_for(shots[ready], "the ready prompt")
    time.sleep(3)
    c0, t0 = cpu(), time.monotonic()
    time.sleep(10)
    figures["waiting CPU %"] = (cpu() - c0) / (time.monotonic() - t0) * 100
    # The game: round 1's playback, a press after 3 s of quiet, round 2's playback.
    c0, t0 = cpu(), time.monotonic()
    window.xdotool(*steps[ready].xdotool)
    window.wait_for(shots[ready + 1], "round 1's wait")
    used, spent = cpu() - c0, time.monotonic() - t0
    time.sleep(3)
    c0, t0 = cpu(), time.monotonic()
    window.xdotool(*steps[ready + 1].xdotool)
    window.wait_for(shots[ready + 2], "round 2's wait")
    used += cpu() - c0
    spent += time.monotonic() - t0
    figures["game CPU %"] = used / spent * 100
    figures["peak RSS MB"] = int(status(pid, "VmHWM")) / 1024
    figures["threads"] = status(pid, "Threads")
    figures["up s"] = time.monotonic() - up
    cpu.running = False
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


# The watcher polls in a thread of its own while keys go out from the main one.
ctypes.cdll.LoadLibrary("libX11.so.6").XInitThreads()


class Watcher(threading.Thread):
    """Polls the four squares on the screen and the size of SDL's sound file,
    noting the real time of every change; sends keys through XTest."""

    def __init__(self, display, area, sound):
        super().__init__(daemon=True)
        self.pixels = wd.XPixels(display)
        self.points = {c: wd.source_point(area, *xy) for c, xy in wd.SQUARE_CENTRES.items()}
        self.sound = sound
        self.lit = []  # (time, squares lit) at each change
        self.sizes = []  # (time, bytes) at each growth of the sound file
        self.running = True
        self.xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
        self.keys = wd.XPixels(display)  # a connection of its own for the keys
        x = self.keys.x
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]

    def run(self):
        last, size = None, -1
        while self.running:
            lit = frozenset(c for c, (px, py) in self.points.items()
                            if min((v := self.pixels.pixel(px, py)) >> 16, v >> 8 & 255,
                                   v & 255) >= 128)
            now = time.monotonic()
            if lit != last:
                self.lit.append((now, lit))
                last = lit
            grown = os.path.getsize(self.sound) if os.path.exists(self.sound) else 0
            if grown != size:
                self.sizes.append((now, grown))
                size = grown
            time.sleep(0.0003)

    def key(self, name):
        x = self.keys.x
        code = x.XKeysymToKeycode(self.keys.display, x.XStringToKeysym(name.encode()))
        sent = time.monotonic()
        for down in (1, 0):
            self.xtst.XTestFakeKeyEvent(self.keys.display, code, down, 0)
        x.XFlush(self.keys.display)
        return sent

    def heard(self, sample):
        """When the device got a sample. The file grows in stdio's 4096-byte
        steps, each written by the callback whose 10 ms buffer crossed the
        step: its first sample was taken at that moment. Between two such
        moments the callbacks came evenly."""
        # The device opened again after a rest starts the file anew.
        drops = [i for i in range(1, len(self.sizes)) if self.sizes[i][1] < self.sizes[i - 1][1]]
        anchors = [(size // 960 * 480, when) for when, size in
                   self.sizes[drops[-1] if drops else 0:] if size > 0]
        for (s0, t0), (s1, t1) in zip(anchors, anchors[1:]):
            if s0 <= sample < s1:
                return t0 + (sample - s0) * (t1 - t0) / (s1 - s0)
        return None


def game_figures(tarvo, workdir, xvfb, rounds):
    """A game of rounds rounds played from outside: the flourish's lit squares
    and each pressed square looked for on the screen, the time from each key
    to its square lit and to its tone."""
    trace, shots, steps = wd.headless(tarvo, workdir, ARGS, wd.RoundsPlayer(rounds))
    raw = os.path.join(workdir, "game.raw")
    window = wd.Window(tarvo, workdir, xvfb.display, ARGS,
                       env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": raw})
    watcher = Watcher(xvfb.display, window.area(), raw)
    watcher.start()
    presses = []  # (time sent, square)
    sound_read = None
    for i, step in enumerate(steps):
        if i == 0 or not step.headless.startswith("key Pad"):
            window.wait_for(shots[i], f"wait {i}")
            time.sleep(wd.settle_ms(trace, i) / 1000 + 0.3)
        else:
            time.sleep(0.3)
        if step.headless.startswith("key Pad"):
            square = next(c for c, (pc, _) in wd.KEYPAD.items() if step.headless == f"key {pc}")
            presses.append((watcher.key(step.xdotool[1]), square))
        else:
            sent = watcher.key({"Return": "Return"}.get(step.xdotool[1], step.xdotool[1]))
            if sound_read is None:
                sound_read = sent
        time.sleep(wd.busy_ms(trace, i) / 1000)
    window.wait_for(shots[len(steps)], "the last wait")
    time.sleep(0.5)
    watcher.running = False
    watcher.join()
    window.close()
    # The flourish: the lit states after the answer to Sound, before the next key.
    flourish_end = next(t for t, _ in presses) if presses else float("inf")
    seen = [lit for t, lit in watcher.lit if sound_read < t < flourish_end]
    trace_flourish = []
    lit, reads = set(), 0
    for _, event in trace:
        reads += event.startswith("read ")
        words = event.split()
        if reads == 1 and words[0] == "palette" and words[1] in "1234":
            (lit.add if words[2] == "15" else lit.discard)(int(words[1]))
            if lit:
                trace_flourish.append(frozenset(lit))
    missing_flourish = len(trace_flourish) - sum(1 for s in seen if s) if len(
        [s for s in seen if s]) <= len(trace_flourish) else 0
    # Each press: its square lit on the screen, and its tone, after the key.
    samples = wd.read_samples(raw)
    peak = max(map(abs, samples)) if samples else 0
    tones = [watcher.heard(first) for first, _ in wd.tone_segments(samples, 48000, peak // 5)]
    to_lit, to_tone, missing = [], [], 0
    for n, (sent, square) in enumerate(presses):
        until = presses[n + 1][0] if n + 1 < len(presses) else float("inf")
        lit_at = next((t for t, lit in watcher.lit if sent < t < until and square in lit), None)
        if lit_at is None:
            missing += 1
        else:
            to_lit.append((lit_at - sent) * 1000)
        tone_at = next((t for t in tones if t and sent < t < sent + 0.5), None)
        if tone_at is not None:
            to_tone.append((tone_at - sent) * 1000)
    return {"presses": len(presses), "presses missing": missing,
            "flourish lit": len(trace_flourish), "flourish missing": missing_flourish,
            "key to lit": to_lit, "key to tone": to_tone}


def under_xvfb(measured):
    """measured(workdir, xvfb) under an Xvfb of its own, whatever it leaves running ended."""
    workdir = tempfile.mkdtemp(prefix="tarvo-figures-")
    xvfb = wd.Xvfb()
    try:
        return measured(workdir, xvfb)
    finally:
        for proc in reversed(wd.STARTED):
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        wd.STARTED.clear()


def games(tarvos, runs, rounds):
    """runs games of each build in turn, each under its own Xvfb."""
    totals = {tarvo: {"presses": 0, "presses missing": 0, "flourish lit": 0,
                      "flourish missing": 0, "key to lit": [], "key to tone": []}
              for tarvo in tarvos}
    for _ in range(runs):
        for tarvo in tarvos:
            figures = under_xvfb(lambda workdir, xvfb: game_figures(
                os.path.abspath(tarvo), workdir, xvfb, rounds))
            for name, value in figures.items():
                totals[tarvo][name] += value
    print(f"load average {open('/proc/loadavg').read().split()[0]} at the end")
    for tarvo, t in totals.items():
        print(tarvo)
        print(f"  pressed squares missing on screen {t['presses missing']} of {t['presses']}, "
              f"flourish steps missing {t['flourish missing']} of {t['flourish lit']}")
        for name in ("key to lit", "key to tone"):
            v = sorted(t[name])
            if v:
                print(f"  {name:12} median {statistics.median(v):.1f} ms, "
                      f"{v[len(v) // 10]:.1f}-{v[-1 - len(v) // 10]:.1f} ms (10-90 %), "
                      f"max {v[-1]:.1f} ms, {len(v)} keys")


def floor_figures(floor, workdir, xvfb, up_s):
    """The floor's peak RSS and threads once it has been up for up_s."""
    raw = os.path.join(workdir, "floor.raw")
    env = dict(os.environ, DISPLAY=xvfb.display, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw)
    proc = wd.start([floor], cwd=workdir, env=env, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
    time.sleep(up_s)
    figures = {"peak RSS MB": int(status(proc.pid, "VmHWM")) / 1024,
               "threads": status(proc.pid, "Threads")}
    proc.terminate()
    proc.wait()
    return figures


def compare(tarvos, floor):
    """The first frames of the builds and the floor in alternating starts
    under one Xvfb, then each build's other figures under an Xvfb of its own,
    and after each the floor's."""
    workdir = tempfile.mkdtemp(prefix="tarvo-figures-")
    played, wanted = {}, {}
    for n, tarvo in enumerate(tarvos):
        played[tarvo] = wd.headless(tarvo, os.path.join(workdir, f"build{n}"), ARGS,
                                    wd.Player(rounds=1))
        wanted[tarvo] = (ARGS, os.path.join(workdir, f"build{n}"),
                         start_screen_row(played[tarvo][1][0]))
    if floor:
        wanted[floor] = ([], os.path.join(workdir, "floor"), [FLOOR_RGB] * 80)
    starts = {program: [] for program in wanted}

    def take_starts(_, xvfb):
        for _ in range(STARTS):
            for program, (args, home, row) in wanted.items():
                starts[program].append(first_frame_ms(program, args, home, xvfb, row))

    under_xvfb(take_starts)
    results = {program: {"first frame ms": statistics.median(
        s if s is not None else 1e9 for s in ms),
        "first frame ms each": " ".join(f"{s:.1f}" if s is not None else "never" for s in ms)}
        for program, ms in starts.items()}
    floor_rss = []
    for tarvo in tarvos:
        results[tarvo].update(under_xvfb(lambda workdir, xvfb: measure(tarvo, workdir, xvfb,
                                                                       played[tarvo])))
        if floor:
            up_s = results[tarvo]["up s"]
            figures = under_xvfb(lambda workdir, xvfb: floor_figures(floor, workdir, xvfb, up_s))
            floor_rss.append(figures["peak RSS MB"])
            results[floor]["threads"] = figures["threads"]
    if floor:
        results[floor]["peak RSS MB"] = statistics.median(floor_rss)
        results[floor]["peak RSS MB each"] = " ".join(f"{v:.1f}" for v in floor_rss)
        for tarvo in tarvos:
            for name, ratio in (("first frame ms", "first frame x floor"),
                                ("peak RSS MB", "peak RSS x floor")):
                results[tarvo][ratio] = results[tarvo][name] / results[floor][name]
    return results


def main():
    if sys.argv[1:2] == ["--games"]:
        games(sys.argv[4:], int(sys.argv[2]), int(sys.argv[3]))
        return 0
    args = sys.argv[1:]
    floor = None
    if args[:1] == ["--floor"]:
        floor = os.path.abspath(args[1])
        args = args[2:]
    results = compare([os.path.abspath(tarvo) for tarvo in args], floor)
    print(f"load average {' '.join(open('/proc/loadavg').read().split()[:3])} at the end")
    for program, figures in results.items():
        print(program + (" (the floor)" if program == floor else ""))
        for name, value in figures.items():
            print(f"  {name:20} {value:.3f}" if isinstance(value, float) else
                  f"  {name:20} {value}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
