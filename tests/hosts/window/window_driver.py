"""Plays the real tarvo in a real window under Xvfb, as a person would.

Each run is compared with the headless host given the same input: the
headless run takes a screenshot at every wait for input, the window run waits
until its screen shows that picture, then presses the next key (or clicks)
through the X server.

Usage: window_driver.py picture|sound|stats|mouse|keypad|boss|name|keys|pointer PATH-TO-TARVO
Exits 0 when every check holds, 1 with the reasons otherwise.
"""

import array
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SCREEN_W, SCREEN_H = 1280, 1024
GIVE_UP_S = int(os.environ.get("TARVO_WINDOW_GIVE_UP_S", "90"))  # only ends a run that is stuck; no check depends on it
COLOUR_TOLERANCE = 12  # rounding in scaling; distinct EGA colours differ by 85


class Failure(Exception):
    pass


STARTED = []  # processes to end if a run fails half-way


def start(*args, **kwargs):
    proc = subprocess.Popen(*args, **kwargs)
    STARTED.append(proc)
    return proc


# ---------------------------------------------------------------- pictures

def read_png(path):
    """An 8-bit RGB, non-interlaced PNG as (width, height, bytes)."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure(f"{path} is not a PNG")
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 2, 0):
                raise Failure(f"{path}: not 8-bit RGB")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    out = bytearray(stride * height)
    prev = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out[y * stride:(y + 1) * stride] = line
        prev = line
    return width, height, bytes(out)


def write_png(path, picture):
    width, height, pixels = picture
    rows = b"".join(b"\0" + pixels[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                  + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def read_ppm(data):
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise Failure("capture is not an 8-bit PPM")
    return int(fields[1]), int(fields[2]), data[pos + 1:]


def capture(display):
    ppm = subprocess.run(["import", "-display", display, "-window", "root", "-depth", "8", "ppm:-"],
                         check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return read_ppm(ppm)


def letterbox(w, h):
    """The 4:3 picture inside a w x h area: x, y, width, height."""
    if w * 3 >= h * 4:
        bw, bh = h * 4 // 3, h
    else:
        bw, bh = w, w * 3 // 4
    return (w - bw) // 2, (h - bh) // 2, bw, bh


def compare(shot, ref, area):
    """Mismatches between the screen and the headless picture ref shown in
    area (x, y, w, h of the window): every source pixel's centre, and the
    letterbox bars black."""
    sw, sh, spix = shot
    rw, rh, rpix = ref
    ax, ay, aw, ah = area
    bx, by, bw, bh = letterbox(aw, ah)
    bx += ax
    by += ay
    problems = []

    def at(x, y):
        i = (y * sw + x) * 3
        return spix[i:i + 3]

    cols = [bx + int((x + 0.5) * bw / rw) for x in range(rw)]
    for y in range(rh):
        cy = by + int((y + 0.5) * bh / rh)
        row = cy * sw
        for x in range(rw):
            i = (row + cols[x]) * 3
            j = (y * rw + x) * 3
            if any(abs(spix[i + k] - rpix[j + k]) > COLOUR_TOLERANCE for k in range(3)):
                if len(problems) < 3:
                    problems.append(f"source pixel ({x},{y}) is {tuple(spix[i:i + 3])} at screen "
                                    f"({cols[x]},{cy}), headless {tuple(rpix[j:j + 3])}")
                else:
                    problems.append(None)
    # The bars beside or above and below the picture.
    bars = []
    if by > ay:
        bars += [(ax + aw // 2, ay), (ax + aw // 2, by - 1), (ax + aw // 2, by + bh),
                 (ax + aw // 2, ay + ah - 1)]
    if bx > ax:
        bars += [(ax, ay + ah // 2), (bx - 1, ay + ah // 2), (bx + bw, ay + ah // 2),
                 (ax + aw - 1, ay + ah // 2)]
    for x, y in bars:
        if max(at(x, y)) > COLOUR_TOLERANCE:
            problems.append(f"letterbox at ({x},{y}) is {tuple(at(x, y))}, not black")
    return problems


def summary(problems):
    shown = [p for p in problems if p]
    return f"{len(problems)} mismatches, e.g. " + "; ".join(shown[:4])


# ---------------------------------------------------------------- runs

def parse_trace(text):
    events = []
    for line in text.splitlines():
        ms, _, event = line.partition(" ")
        events.append((int(ms), event))
    return events


def headless(tarvo, workdir, args, answer):
    """Runs the headless host as a player would: at every wait a screenshot,
    then answer(the events since the last wait) gives the next Step, or None
    to stop there. Returns the trace, the screenshots and the steps."""
    home = os.path.join(workdir, "headless")
    os.makedirs(home)
    proc = start([tarvo, "--headless", *args], cwd=home, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, bufsize=1)
    trace, steps, events = [], [], []
    give_up = time.monotonic() + GIVE_UP_S
    for line in proc.stdout:
        ms, _, event = line.rstrip("\n").partition(" ")
        trace.append((int(ms), event))
        events.append(event)
        if not event.startswith("wait ") or proc.stdin.closed:
            continue
        if time.monotonic() > give_up:
            proc.kill()
            raise Failure("the headless run is stuck")
        try:
            step = answer(events)
        except Failure:
            proc.kill()
            raise
        proc.stdin.write(f"shot {home}/step{len(steps)}.png\n")
        if step is None:
            proc.stdin.close()
        else:
            proc.stdin.write(step.headless + "\n")
            proc.stdin.flush()
            steps.append(step)
        events = []
    code = proc.wait()
    if code != 0:
        raise Failure(f"headless run ended with {code}: {proc.stderr.read().strip()}")
    shots = [read_png(f"{home}/step{i}.png") for i in range(len(steps) + 1)]
    return trace, shots, steps


def settle_ms(trace, step):
    """Virtual time from the last change anyone sees to the wait of a step."""
    waits = [i for i, (_, event) in enumerate(trace) if event.startswith("wait ")]
    end = waits[step]
    start = waits[step - 1] if step > 0 else 0
    visible = [ms for ms, event in trace[start:end]
               if event.split(" ")[0] in ("palette", "text", "page", "rgb", "graphics", "console",
                                          "pointer", "pointer-at")]
    return trace[end][0] - (visible[-1] if visible else trace[start][0])


class Step:
    """One answer: a headless command and what the window gets."""

    def __init__(self, headless, xdotool, where=None):
        self.headless = headless
        self.xdotool = xdotool  # xdotool arguments, e.g. ["key", "y"] or ["click", "1"]
        self.where = where  # source pixel (x, y) to move the mouse to first


class Xvfb:
    def __init__(self):
        read, write = os.pipe()
        self.proc = start(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read], [], [], GIVE_UP_S)
            chunk = os.read(read, 16) if ready else b""
            if not chunk:
                raise Failure("Xvfb did not start")
            number += chunk
        os.close(read)
        self.display = ":" + number.decode().strip()


class Window:
    """The real tarvo under Xvfb."""

    def __init__(self, tarvo, workdir, display, args, env=None):
        self.display = display
        self.workdir = workdir
        home = os.path.join(workdir, "window")
        os.makedirs(home, exist_ok=True)
        self.out = open(os.path.join(workdir, "window.out"), "w+")
        self.err = open(os.path.join(workdir, "window.err"), "w+")
        # SDL unloads the X11 and D-Bus libraries at the end, leaving allocations of
        # theirs that the leak checker cannot tell from ours; the headless tests
        # check our code for leaks.
        # A home of its own, as a new player's: the records and the remembered
        # window of one run never reach another run or the real home.
        environment = {k: v for k, v in os.environ.items()
                       if k not in ("XDG_DATA_HOME", "XDG_CONFIG_HOME")}
        environment.update(DISPLAY=display, HOME=home, ASAN_OPTIONS="detect_leaks=0",
                           **(env or {}))
        self.proc = start([tarvo, *args], cwd=home, stdout=self.out, stderr=self.err,
                                     env=environment)
        try:
            found = subprocess.run(["xdotool", "search", "--sync", "--name", "^Tarvo Kels$"],
                                   stdout=subprocess.PIPE, text=True, timeout=GIVE_UP_S,
                                   env=environment)
        except subprocess.TimeoutExpired:
            raise Failure("no window appeared")
        self.id = found.stdout.split()[0]
        self.xdotool("windowfocus", self.id)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], check=True, env=dict(os.environ, DISPLAY=self.display),
                       stdout=subprocess.DEVNULL)

    def area(self):
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.id],
                             stdout=subprocess.PIPE, text=True, check=True,
                             env=dict(os.environ, DISPLAY=self.display)).stdout
        g = dict(line.split("=") for line in out.split())
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def wait_for(self, ref, what, area=None):
        """Waits until the screen shows ref; returns the capture."""
        give_up = time.monotonic() + GIVE_UP_S
        while True:
            if self.proc.poll() is not None:
                raise Failure(f"tarvo ended ({self.proc.returncode}) before showing {what}")
            here = area or self.area()
            shot = capture(self.display)
            problems = compare(shot, ref, here)
            if not problems:
                return shot
            if time.monotonic() > give_up:
                saved = os.path.join(self.workdir, "screen.png")
                write_png(saved, shot)
                raise Failure(f"the window never showed {what} (screen in {saved}): "
                              f"{summary(problems)}")
            time.sleep(0.2)

    def point(self, x, y):
        """The screen point at the centre of source pixel (x, y) of 640x200."""
        ax, ay, aw, ah = self.area()
        bx, by, bw, bh = letterbox(aw, ah)
        return ax + bx + int((x + 0.5) * bw / 640), ay + by + int((y + 0.5) * bh / 200)

    def close(self):
        """Closes the window as a session ending would; returns the exit code."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            code = self.proc.wait(timeout=GIVE_UP_S)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Failure("tarvo did not end when its window was closed")
        self.out.seek(0)
        self.err.seek(0)
        self.stdout = self.out.read()
        self.stderr = self.err.read()
        return code


def play(window, trace, shots, steps, first=0, shown=None):
    """Answers steps[first:] in the window, each once its picture shows;
    shown(i) is called then, before the answer."""
    for i in range(first, len(steps)):
        window.wait_for(shots[i], f"the picture of wait {i}")
        if shown:
            shown(i)
        time.sleep(settle_ms(trace, i) / 1000 + 0.3)
        if steps[i].where:
            window.xdotool("mousemove", *map(str, window.point(*steps[i].where)))
            time.sleep(0.2)
        window.xdotool(*steps[i].xdotool)
    shot = window.wait_for(shots[len(steps)], f"the picture of wait {len(steps)}")
    write_png(os.path.join(window.workdir, "last-screen.png"), shot)
    return shot


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


# ---------------------------------------------------------------- sound

def tone_segments(samples, rate, threshold):
    """Runs of sound, as (first, end) sample indices; dips shorter than 2 ms
    (a square wave's edges) do not split a run."""
    segments, start, last = [], None, None
    bridge = rate * 2 // 1000
    for i, s in enumerate(samples):
        if abs(s) > threshold:
            if start is None:
                start = i
            elif i - last > bridge:
                segments.append((start, last + 1))
                start = i
            last = i
    if start is not None:
        segments.append((start, last + 1))
    return segments


def frequency(samples, first, end, rate):
    """From the first to the last sign change inside the run, interpolated."""
    crossings = []
    for i in range(first + 1, end):
        a, b = samples[i - 1], samples[i]
        if (a < 0) != (b < 0):
            crossings.append(i - 1 + a / (a - b) if a != b else i)
    if len(crossings) < 3:
        return 0.0
    return (len(crossings) - 1) / (2 * (crossings[-1] - crossings[0]) / rate)


def real_hz(hz):
    return 1193182 / (1193182 // hz)


# ---------------------------------------------------------------- tests

KEYBOARD_ARGS = ["--mouse", "none", "--seed", "7"]


def texts(events):
    return " | ".join(e.split('"', 1)[1].rstrip('"') for e in events if e.startswith("text "))


# The colour keys "7854" on the keypad, by colour number: the PC key names and
# the X key names with the host's Num Lock off (Xvfb starts with it off).
KEYPAD = {1: ("Pad7", "KP_Home"), 4: ("Pad8", "KP_Up"), 2: ("Pad5", "KP_Begin"),
          3: ("Pad4", "KP_Left")}


# The centre of each square, by colour number.
SQUARE_CENTRES = {1: (300, 50), 4: (524, 50), 2: (524, 148), 3: (300, 148)}
POINTER_HOME = (320, 100)  # where a reset puts the pointer, and Xvfb its cursor


def click(button, where):
    number = {"left": 1, "middle": 2, "right": 3}[button]
    return Step(f"mouse release {button} {where[0]} {where[1]}", ["click", str(number)], where)


class Player:
    """Plays as a person would, one answer at each wait: the start questions
    (sound on, no instructions, level 1, the colour keys kept), by the keyboard
    or, with a mouse, by its buttons; with rounds=0 it stops at the ready
    prompt, with rounds=1 it begins and plays round 1's lit square (on the
    keypad or by a click) and stops when round 2 waits, after checking that
    the press lit its square and round 2 lit two. answers=N stops after N
    answers."""

    KEYBOARD_QUESTIONS = (("Sound [Y/N]", "y"), ("Instructions", "n"), ("Play Level", "1"),
                          ("Keys", "n"))
    MOUSE_QUESTIONS = (("Using A Mouse To Play?", "left"), ("Instructions", "right"),
                       ("Play Level", "left"))

    def __init__(self, mouse=False, rounds=0, answers=None):
        self.mouse = mouse
        self.rounds = rounds
        self.answers = answers
        self.given = 0
        self.played = []  # the squares lit in each round played

    def __call__(self, events):
        if self.answers is not None and self.given >= self.answers:
            return None
        step = self.next_step(events)
        if step is not None:
            self.given += 1
        return step

    def next_step(self, events):
        texts_drawn = texts(events)
        lit = [int(e.split()[1]) for e in events
               if e.startswith("palette ") and e.split()[1] in "1234" and e.split()[2] == "15"]
        if self.played:
            # The echo of the press, then the next round's two squares.
            if len(lit) != 3 or lit[0] != self.played[-1][0]:
                raise Failure(f"after the press {lit} lit, not the echo and two squares")
            return None
        ready = "Click When Ready" if self.mouse else "Press Enter To Begin"
        if ready in texts_drawn:
            if self.rounds == 0:
                return None
            if self.mouse:
                return click("left", POINTER_HOME)
            return Step("key Enter", ["key", "Return"])
        if self.mouse and "Sound [Y/N]" in texts_drawn:
            return Step("key y", ["key", "y"])
        questions = self.MOUSE_QUESTIONS if self.mouse else self.KEYBOARD_QUESTIONS
        for question, answer in questions:
            if question in texts_drawn:
                if self.mouse:
                    return click(answer, POINTER_HOME)
                return Step(f"key {answer}", ["key", answer])
        if not lit:
            raise Failure(f"an unexpected wait: {texts_drawn or events[-6:]}")
        if len(lit) != 1:
            raise Failure(f"round 1 lit {lit}, not one square")
        self.played.append(lit)
        if self.mouse:
            return click("left", SQUARE_CENTRES[lit[0]])
        pc, x = KEYPAD[lit[0]]
        return Step(f"key {pc}", ["key", x])


def closed(window, what):
    code = window.close()
    if code != 0:
        raise Failure(f"{what}: tarvo ended with {code}: {window.stderr}")
    return window


def test_picture(tarvo, workdir, xvfb):
    trace, shots, steps = headless(tarvo, workdir, KEYBOARD_ARGS, Player())
    window = Window(tarvo, workdir, xvfb.display, KEYBOARD_ARGS)
    x, y, w, h = window.area()
    if (w, h) != (1280, 960):
        raise Failure(f"the window is {w}x{h}, not the largest multiple of 640x480 that fits")
    play(window, trace, shots, steps)
    # Xvfb runs no window manager: the window itself must cover the screen and come back.
    full = (0, 0, SCREEN_W, SCREEN_H)
    for turn in (1, 2):
        window.xdotool("key", "F11")
        window.wait_for(shots[-1], f"the ready prompt in the full screen ({turn})", area=full)
        window.xdotool("key", "F11")
        window.wait_for(shots[-1], f"the ready prompt back in the window ({turn})",
                        area=(x, y, w, h))
        if window.area() != (x, y, w, h):
            raise Failure(f"back from the full screen the window is {window.area()}, "
                          f"not {(x, y, w, h)}")
    closed(window, "closing the window")
    record = os.path.join(workdir, "window", ".local", "share", "tarvo-kels", "tarvo1.hgh")
    if not os.path.exists(record) or os.path.getsize(record) != 56:
        raise Failure("closing the window did not save the 56-byte record file")
    print(f"picture: window {w}x{h} at ({x},{y}) shows the headless picture at all {len(shots)} "
          f"waits up to the ready prompt, and so does the full screen {SCREEN_W}x{SCREEN_H} "
          "twice, and the window back from it")


def test_sound(tarvo, workdir, xvfb):
    trace, shots, steps = headless(tarvo, workdir, KEYBOARD_ARGS, Player(answers=1))
    raw = os.path.join(workdir, "sound.raw")
    window = Window(tarvo, workdir, xvfb.display, KEYBOARD_ARGS,
                    env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": raw})
    play(window, trace, shots, steps)
    time.sleep(0.3)
    closed(window, "sound")
    if "no audio" in window.stderr:
        raise Failure(f"no sound device: {window.stderr.strip()}")
    samples = array.array("h")
    samples.frombytes(open(raw, "rb").read())
    if sys.byteorder != "little":
        samples.byteswap()
    rate = 48000
    peak = max(map(abs, samples)) if samples else 0
    if peak < 2000:
        raise Failure(f"the recording is silent (peak {peak})")
    segments = tone_segments(samples, rate, peak // 5)

    tones = []  # (start ms, hz, length ms) from the trace
    on = None
    for ms, event in trace:
        if event.startswith("tone "):
            on = (ms, int(event.split()[1]))
        elif event == "silence" and on:
            tones.append((on[0], on[1], ms - on[0]))
            on = None
    if len(tones) != 24:
        raise Failure(f"the headless trace has {len(tones)} tones, expected the flourish's 24")
    if len(segments) != len(tones):
        raise Failure(f"the recording has {len(segments)} tones, the trace {len(tones)}: "
                      f"{[(round(a / rate * 1000), round((b - a) / rate * 1000, 1)) for a, b in segments]}")
    worst_len = worst_gap = worst_hz = 0.0
    for i, ((first, end), (start_ms, hz, length_ms)) in enumerate(zip(segments, tones)):
        if hz not in (75, 150, 225, 300):
            raise Failure(f"tone {i} is {hz} Hz in the trace")
        measured = (end - first) * 1000 / rate
        worst_len = max(worst_len, abs(measured - length_ms))
        if abs(measured - 65) > 1 or length_ms != 65:
            raise Failure(f"tone {i} ({hz} Hz) lasts {measured:.2f} ms, trace {length_ms} ms")
        f = frequency(samples, first, end, rate)
        worst_hz = max(worst_hz, abs(f / real_hz(hz) - 1))
        if abs(f / real_hz(hz) - 1) > 0.01:
            raise Failure(f"tone {i} sounds at {f:.2f} Hz, not {hz} Hz")
        if i > 0:
            gap = (first - segments[i - 1][1]) * 1000 / rate
            want = start_ms - (tones[i - 1][0] + tones[i - 1][2])
            worst_gap = max(worst_gap, abs(gap - want))
            if abs(gap - want) > 1:
                raise Failure(f"gap before tone {i} is {gap:.2f} ms, trace {want} ms")
    print(f"sound: 24 tones, lengths within {worst_len:.3f} ms, gaps within {worst_gap:.3f} ms "
          f"of the trace, frequencies within {worst_hz * 100:.3f} %")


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


def test_keypad(tarvo, workdir, xvfb):
    trace, shots, steps = headless(tarvo, workdir, KEYBOARD_ARGS, Player(rounds=1))
    if not any(event.startswith('text ') and event.endswith(' "1"') for _, event in trace[-20:]):
        raise Failure("the headless player did not get through round 1")
    window = Window(tarvo, workdir, xvfb.display, KEYBOARD_ARGS)
    play(window, trace, shots, steps)
    closed(window, "keypad")
    print(f"keypad: round 1 answered with {steps[-1].xdotool[1]} (host Num Lock off); the window "
          "shows the headless picture of round 2")


def test_mouse(tarvo, workdir, xvfb):
    args = ["--mouse", "2", "--seed", "7"]
    trace, shots, steps = headless(tarvo, workdir, args, Player(mouse=True, rounds=1))
    window = Window(tarvo, workdir, xvfb.display, args)
    play(window, trace, shots, steps)
    closed(window, "mouse")
    clicks = sum(1 for step in steps if step.xdotool[0] == "click")
    print(f"mouse: {clicks} clicks through the X server, the window showing the headless "
          "picture at every wait, up to round 2 of a game played with the mouse")


def boss_player():
    """Sound on, the instructions paged through with Enter, level 1, the keys
    kept; in the first turn B, then "cls" and "EXIT" typed at the prompt;
    stops when the turn waits again."""
    typed = [Step("text cls", ["type", "cls"]), Step("key Enter", ["key", "Return"]),
             Step("text EXIT", ["type", "EXIT"]), Step("key Enter", ["key", "Return"])]
    state = {"pages": 0, "boss": None}
    start = Player()

    def answer(events):
        texts_drawn = texts(events)
        if state["boss"] is not None:
            if state["boss"] == len(typed):
                if events[-1] != "wait key":
                    raise Failure(f"after EXIT the game waits for {events[-1]}, not a key")
                return None
            state["boss"] += 1
            return typed[state["boss"] - 1]
        if "Press Enter When Done" in texts_drawn or (state["pages"] == 1 and
                                                      "Keyboard options" in texts_drawn):
            state["pages"] += 1
            return Step("key Enter", ["key", "Return"])
        if "Instructions" in texts_drawn:
            return Step("key y", ["key", "y"])
        if "Press Enter To Begin" in texts_drawn:
            return Step("key Enter", ["key", "Return"])
        if any(e.startswith("palette ") and e.split()[2] == "15" for e in events):
            state["boss"] = 0
            return Step("key b", ["key", "b"])
        return start(events)
    return answer


def test_boss(tarvo, workdir, xvfb):
    trace, shots, steps = headless(tarvo, workdir, KEYBOARD_ARGS, boss_player())
    commands = [step.headless for step in steps]
    if commands.count("key Enter") < 5 or "key b" not in commands:
        raise Failure(f"the headless player did not page and call the boss screen: {commands}")
    boss = commands.index("key b")
    if not any(event == 'read-line "EXIT"' for _, event in trace):
        raise Failure("the headless run never read EXIT")
    window = Window(tarvo, workdir, xvfb.display, KEYBOARD_ARGS)
    titles = {}

    def shown(i):
        titles[i] = subprocess.run(["xdotool", "getwindowname", window.id], stdout=subprocess.PIPE,
                                   text=True, check=True,
                                   env=dict(os.environ, DISPLAY=xvfb.display)).stdout.strip()
    play(window, trace, shots, steps, shown=shown)
    shown(len(steps))
    closed(window, "boss")
    at_prompt = [titles[i] for i in range(boss + 1, len(steps))]
    if any("Tarvo" in t for t in at_prompt) or titles[boss] != "Tarvo Kels" or \
            titles[len(steps)] != "Tarvo Kels":
        raise Failure(f"window titles: before B {titles[boss]!r}, at the prompt {at_prompt}, "
                      f"after EXIT {titles[len(steps)]!r}")
    print(f"boss: both instruction pages turned with Enter; B, cls and EXIT typed through the X "
          f"server; the prompt (titled {at_prompt[0]!r}) and the game's picture after EXIT shown "
          f"as the headless host shows them")


def lit_in_playback(events):
    """The squares lit since the last text drawn: a playback, not the echo of
    the presses before it (the round's score is drawn between them)."""
    last_text = max((i for i, e in enumerate(events) if e.startswith("text ")), default=-1)
    return [int(e.split()[1]) for e in events[last_text + 1:]
            if e.startswith("palette ") and e.split()[1] in "1234" and e.split()[2] == "15"]


def keypad_presses(squares):
    """One step pressing the squares on the keypad (the keys 7854)."""
    digits = {1: "7", 4: "8", 2: "5", 3: "4"}
    return Step("text " + "".join(digits[c] for c in squares),
                ["key", *(KEYPAD[c][1] for c in squares)])


# A name typed as a new record holder would: a capital, a small letter, a
# blank, a letter taken back, then the left arrow (its scan code reads K).
NAME_KEYS = [("text J", "J"), ("text o", "o"), ("key Space", "space"), ("text a", "a"),
             ("key Backspace", "BackSpace"), ("key Left", "Left"), ("key Enter", "Return")]
NAME_TYPED = "JO K"


def record_player():
    """No record file: level 1's best is 7. Rounds 1 to 8 are won on the
    keypad, round 9 is missed, and the name is typed one key a wait; stops at
    the play-again question."""
    typed = []
    start = Player()

    def answer(events):
        texts_drawn = texts(events)
        if "Play Again" in texts_drawn:
            return None
        if "Enter name / initials" in texts_drawn or typed:
            if len(typed) == len(NAME_KEYS):
                raise Failure(f"the name entry did not end with Enter: {texts_drawn}")
            headless_key, x_key = NAME_KEYS[len(typed)]
            typed.append(x_key)
            return Step(headless_key, ["key", x_key])
        if "Press Enter To Begin" in texts_drawn:
            return Step("key Enter", ["key", "Return"])
        lit = lit_in_playback(events)
        if lit:
            if len(lit) <= 8:
                return keypad_presses(lit)
            wrong = lit[-1] % 4 + 1
            return keypad_presses(lit[:-1] + [wrong])
        return start.next_step(events)
    return answer


def window_record_path(workdir):
    """Where the window host keeps the records: the player's data directory."""
    return os.path.join(workdir, "window", ".local", "share", "tarvo-kels", "tarvo1.hgh")


def read_record(path):
    if not os.path.exists(path):
        raise Failure(f"no record file {path}")
    data = open(path, "rb").read()
    if len(data) != 56:
        raise Failure(f"{path} has {len(data)} bytes, not 56")
    return data


def test_name(tarvo, workdir, xvfb):
    trace, shots, steps = headless(tarvo, workdir, KEYBOARD_ARGS, record_player())
    headless_record = read_record(os.path.join(workdir, "headless", "tarvo1.hgh"))
    if headless_record[18:18 + headless_record[17]] != NAME_TYPED.encode():
        raise Failure(f"the headless run saved {headless_record[17:28]!r}, not {NAME_TYPED!r}")
    window = Window(tarvo, workdir, xvfb.display, KEYBOARD_ARGS)
    play(window, trace, shots, steps)
    closed(window, "closing the window")
    record = read_record(window_record_path(workdir))
    champion = record[18:18 + record[17]].decode("ascii")
    if champion != NAME_TYPED or struct.unpack("<h", record[5:7])[0] != 8:
        raise Failure(f"the record file holds best {struct.unpack('<h', record[5:7])[0]} by "
                      f"{champion!r}, not 8 by {NAME_TYPED!r}")
    if record != headless_record:
        raise Failure("the window's record file differs from the headless host's")
    print(f"name: level 1's record broken in round 9, {len(NAME_KEYS)} keys typed one at a time "
          f"each showing the headless picture, {NAME_TYPED!r} in the record file after the close")


def keys_player(new_key):
    """The first square of round 1 is given the key new_key through the key
    window, and round 1 is then played with it; stops when round 2 waits."""
    state = {"window": [], "first": None, "played": False}
    start = Player()

    def answer(events):
        texts_drawn = texts(events)
        if state["played"]:
            return None
        if "Redefine Keys" in texts_drawn:
            return Step("key y", ["key", "y"])
        if "If you are using the keyboard for" in texts_drawn:
            return Step("key Enter", ["key", "Return"])
        if state["first"] is None and any(e.startswith("text ") and ' 1 4 14 ' in e
                                          for e in events):
            # The key window: the square's present key, its new key, Enter.
            state["first"] = FIRST_SQUARE
        if state["first"] is not None and len(state["window"]) < 3:
            pc, x = KEYPAD[state["first"]]
            step = [Step(f"key {pc}", ["key", x]), Step(f"text {new_key}", ["key", new_key]),
                    Step("key Enter", ["key", "Return"])][len(state["window"])]
            state["window"].append(step)
            return step
        if "Press Enter To Begin" in texts_drawn:
            return Step("key Enter", ["key", "Return"])
        lit = lit_in_playback(events)
        if lit:
            if lit != [FIRST_SQUARE]:
                raise Failure(f"round 1 lit {lit}, not square {FIRST_SQUARE}")
            state["played"] = True
            return Step(f"text {new_key}", ["key", new_key])
        return start.next_step(events)
    return answer


FIRST_SQUARE = 2  # what round 1 plays with seed 7: bottom right, key 5


def test_keys(tarvo, workdir, xvfb):
    trace, shots, steps = headless(tarvo, workdir, KEYBOARD_ARGS, keys_player("j"))
    if not any(e == 'text 88 97 0 1 6 "100"' for _, e in trace):
        raise Failure("the headless player did not win round 1 with the new key")
    window = Window(tarvo, workdir, xvfb.display, KEYBOARD_ARGS)
    play(window, trace, shots, steps)
    closed(window, "closing the window")
    record = read_record(window_record_path(workdir))
    if record[0:5] != b"\x0478J4":
        raise Failure(f"the record file holds the keys {record[0:5]!r}, not 78J4")
    print("keys: the bottom right square's key 5 changed to J in the key window, round 1 won "
          "with J, the window showing the headless picture at every wait; 78J4 saved")


def pointer_player():
    """Mouse play up to round 1's wait, where the pointer is held on the board:
    moved off the board to the left, then back right by 70 pixels of the
    picture; then the lit square clicked and round 2 awaited as Player does."""
    player = Player(mouse=True, rounds=1)
    moves = [Step("mouse move 20 100", ["mousemove_relative", "0", "0"], (20, 100)),
             Step("mouse move 260 100", ["mousemove_relative", "140", "0"])]
    held = []  # round 1's wait, answered once the moves are made

    def answer(events):
        if not held and any(e.startswith("range-x 190 ") for e in events):
            held.append(events)
        if held and moves:
            return moves.pop(0)
        if len(held) == 1:
            held.append(None)
            return player(held[0])
        return player(events)
    return answer


def test_pointer(tarvo, workdir, xvfb):
    args = ["--mouse", "2", "--seed", "7"]
    trace, shots, steps = headless(tarvo, workdir, args, pointer_player())
    if not any(event == "mouse-event 1 0 260 100" for _, event in trace):
        raise Failure("the headless run did not move the arrow back to (260, 100)")
    window = Window(tarvo, workdir, xvfb.display, args)
    x, y, w, h = window.area()
    if (w, h) != (1280, 960):
        raise Failure(f"the window is {w}x{h}: 140 screen pixels are not 70 of the picture")
    play(window, trace, shots, steps)
    closed(window, "pointer")
    print("pointer: held at the board's left edge while the desktop pointer went on left, the "
          "arrow moved with the first movement back, as in the headless run")


def settings_file(home):
    path = os.path.join(home, ".config", "tarvo-kels", "window.conf")
    if not os.path.exists(path):
        return {}
    pairs = (line.split("=", 1) for line in open(path) if "=" in line)
    return {key.strip(): value.strip() for key, value in pairs}


def wait_for_size(window, size, what):
    give_up = time.monotonic() + GIVE_UP_S
    while window.area()[2:] != size:
        if time.monotonic() > give_up:
            raise Failure(f"{what}: the window is {window.area()[2:]}, not {size}")
        time.sleep(0.1)


def resize(window, width, height):
    """As a player drags the window's corner: again until it has that size (a
    resize that comes while the window is still being set up can be undone)."""
    give_up = time.monotonic() + GIVE_UP_S
    while window.area()[2:] != (width, height):
        if time.monotonic() > give_up:
            raise Failure(f"the window is {window.area()[2:]}, not resized to {width}x{height}")
        window.xdotool("windowsize", window.id, str(width), str(height))
        time.sleep(0.2)


def test_settings(tarvo, workdir, xvfb):
    home = os.path.join(workdir, "window")
    trace, shots, steps = headless(tarvo, workdir, KEYBOARD_ARGS, Player(answers=1))
    # Resized, closed: the next start finds the window at that size.
    window = Window(tarvo, workdir, xvfb.display, KEYBOARD_ARGS)
    wait_for_size(window, (1280, 960), "a first start")
    resize(window, 800, 600)
    closed(window, "resized")
    kept = settings_file(home)
    if (kept.get("width"), kept.get("height"), kept.get("fullscreen")) != ("800", "600", "0"):
        raise Failure(f"the settings file after a resize: {kept}")
    window = Window(tarvo, workdir, xvfb.display, KEYBOARD_ARGS)
    wait_for_size(window, (800, 600), "started again")
    closed(window, "started again")
    # The options win for one run; what the window was at its close is kept.
    window = Window(tarvo, workdir, xvfb.display, [*KEYBOARD_ARGS, "--scale", "1"])
    wait_for_size(window, (640, 480), "--scale 1")
    closed(window, "--scale 1")
    full = (0, 0, SCREEN_W, SCREEN_H)
    window = Window(tarvo, workdir, xvfb.display, [*KEYBOARD_ARGS, "--fullscreen"])
    window.wait_for(shots[0], "the first question in the full screen of --fullscreen", area=full)
    closed(window, "--fullscreen")
    kept = settings_file(home)
    if (kept.get("width"), kept.get("height"), kept.get("fullscreen")) != ("640", "480", "1"):
        raise Failure(f"the settings file after a fullscreen close: {kept}")
    window = Window(tarvo, workdir, xvfb.display, KEYBOARD_ARGS)
    window.wait_for(shots[0], "the first question in the full screen, kept", area=full)
    window.xdotool("key", "F11")
    window.wait_for(shots[0], "the first question in the 640x480 window after F11")
    closed(window, "out of fullscreen")
    kept = settings_file(home)
    if (kept.get("width"), kept.get("height"), kept.get("fullscreen")) != ("640", "480", "0"):
        raise Failure(f"closed in a window after F11, kept as: {kept}")
    # A damaged file: one warning, the defaults, and a sound file written over it.
    with open(os.path.join(home, ".config", "tarvo-kels", "window.conf"), "w") as damaged:
        damaged.write("width=wide\nheight=\x01\n")
    window = Window(tarvo, workdir, xvfb.display, KEYBOARD_ARGS)
    wait_for_size(window, (1280, 960), "a damaged settings file")
    closed(window, "a damaged settings file")
    warnings = [line for line in window.stderr.splitlines() if "settings" in line]
    if len(warnings) != 1 or "damaged" not in warnings[0]:
        raise Failure(f"a damaged settings file: {window.stderr!r}")
    if settings_file(home).get("width") != "1280":
        raise Failure(f"the damaged file was not replaced: {settings_file(home)}")
    # --volume 50 plays at a quarter of the level and is remembered.
    raw = os.path.join(workdir, "sound.raw")
    window = Window(tarvo, workdir, xvfb.display, [*KEYBOARD_ARGS, "--volume", "50"],
                    env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": raw})
    play(window, trace, shots, steps)
    time.sleep(0.3)
    closed(window, "--volume 50")
    samples = array.array("h")
    samples.frombytes(open(raw, "rb").read())
    if sys.byteorder != "little":
        samples.byteswap()
    peak = max(map(abs, samples)) if samples else 0
    full_peak = 8231  # -12 dBFS, the level at volume 100
    if not 0.2 * full_peak < peak < 0.3 * full_peak:
        raise Failure(f"--volume 50 peaks at {peak}, not about a quarter of {full_peak}")
    if settings_file(home).get("volume") != "50":
        raise Failure(f"--volume 50 was not remembered: {settings_file(home)}")
    print("settings: size and fullscreen kept across runs, --scale and --fullscreen override, "
          f"a damaged file ignored with one warning, --volume 50 peaks at {peak}")


def test_installed(tarvo, workdir, xvfb):
    """A new player's first runs of the installed copy, started from the menu
    entry's Exec line (a seed added, so the headless run shows what to
    expect) in a home of its own."""
    stage = os.path.join(workdir, "stage")
    build = os.path.dirname(tarvo)
    done = subprocess.run(["cmake", "--install", build, "--prefix", "/usr"],
                          env=dict(os.environ, DESTDIR=stage), capture_output=True, text=True)
    if done.returncode != 0:
        raise Failure(f"cmake --install: {done.stderr}")
    entry = open(os.path.join(stage, "usr", "share", "applications", "tarvo-kels.desktop")).read()
    exec_line = re.search(r"^Exec=(.*)$", entry, re.M).group(1).split()
    installed = shutil.which(exec_line[0], path=os.path.join(stage, "usr", "bin"))
    if installed is None:
        raise Failure(f"the Exec line {exec_line} names no installed program")
    args = [*exec_line[1:], "--seed", "7"]
    trace, shots, steps = headless(installed, workdir, ["--mouse", "2", *args],
                                   Player(mouse=True, rounds=1))
    window = Window(installed, workdir, xvfb.display, args)
    icon = subprocess.run(["xprop", "-id", window.id, "_NET_WM_ICON"], capture_output=True,
                          text=True, env=dict(os.environ, DISPLAY=xvfb.display)).stdout
    if "Icon (64 x 64)" not in icon:
        raise Failure(f"the window shows no 64x64 icon: {icon[:80]!r}")
    play(window, trace, shots, steps)
    resize(window, 960, 720)
    closed(window, "after a round")
    record = os.path.join(workdir, "window", ".local", "share", "tarvo-kels", "tarvo1.hgh")
    if not os.path.exists(record) or os.path.getsize(record) != 56:
        raise Failure("no 56-byte record file under ~/.local/share/tarvo-kels")
    window = Window(installed, workdir, xvfb.display, args)
    wait_for_size(window, (960, 720), "started again")
    closed(window, "started again")
    print("installed: started from the menu entry in a fresh home, a round played with the "
          "mouse, the records under ~/.local/share/tarvo-kels, the window back at 960x720")


def main():
    test = {"picture": test_picture, "sound": test_sound, "stats": test_stats,
            "mouse": test_mouse, "keypad": test_keypad, "boss": test_boss,
            "name": test_name, "keys": test_keys, "pointer": test_pointer,
            "settings": test_settings, "installed": test_installed}[sys.argv[1]]
    tarvo = os.path.abspath(sys.argv[2])
    missing = [tool for tool in ("Xvfb", "xdotool", "import") if not shutil.which(tool)]
    if missing:
        print(f"FAILED: missing {' '.join(missing)} (tools/packages.sh test installs them)")
        return 1
    workdir = tempfile.mkdtemp(prefix="tarvo-window-")
    xvfb = Xvfb()
    try:
        test(tarvo, workdir, xvfb)
    except Failure as failure:
        print(f"FAILED: {failure} (files in {workdir})")
        return 1
    finally:
        for proc in reversed(STARTED):
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    if not os.environ.get("TARVO_WINDOW_KEEP"):
        shutil.rmtree(workdir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
