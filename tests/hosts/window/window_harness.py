"""What the window tests share: plays the real tarvo in a real window under
Xvfb, as a person would, and compares it with the headless host given the
same input.

The headless run takes a screenshot at every wait for input, the window run
waits until its screen shows that picture, then presses the next key (or
clicks) through the X server. Each test module runs one test by name through
run(); the sound is analysed here too, from SDL's file writer.
"""

import array
import ctypes
import os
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


class XPixels:
    """Reads pixels of the screen through the X library, fast enough to poll
    every millisecond."""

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
        self.x.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(display.encode())
        if not self.display:
            raise Failure(f"cannot open the display {display}")
        self.root = self.x.XDefaultRootWindow(self.display)

    def row(self, y, x0, width, step=1):
        """The pixels of a row from x0, every step-th, as 0xRRGGBB; None if unreadable."""
        image = self.x.XGetImage(self.display, self.root, x0, y, width, 1, 0xFFFFFF, 2)
        if not image:
            return None
        pixels = [self.x.XGetPixel(image, x, 0) for x in range(0, width, step)]
        self.x.XDestroyImage(image)
        return pixels

    def pixel(self, x, y):
        return self.row(y, x, 1)[0]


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


def source_point(area, x, y):
    """The screen point at the centre of source pixel (x, y) of 640x200 in a
    window at area (x, y, w, h)."""
    ax, ay, aw, ah = area
    bx, by, bw, bh = letterbox(aw, ah)
    return ax + bx + int((x + 0.5) * bw / 640), ay + by + int((y + 0.5) * bh / 200)


def summary(problems):
    shown = [p for p in problems if p]
    return f"{len(problems)} mismatches, e.g. " + "; ".join(shown[:4])


# ---------------------------------------------------------------- runs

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
            # "wait": nothing more is coming until the program next waits.
            proc.stdin.write(step.headless + "\nwait\n")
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
    def __init__(self, width=SCREEN_W, height=SCREEN_H):
        read, write = os.pipe()
        self.proc = start(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24",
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

    def __init__(self, tarvo, workdir, display, args, env=None, pass_fds=()):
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
        environment.update(DISPLAY=display, HOME=home, ASAN_OPTIONS="detect_leaks=0")
        environment.update(env or {})
        # No terminal, as from a desktop menu: a report that ends the run comes in a message box.
        self.proc = start([tarvo, *args], cwd=home, stdin=subprocess.DEVNULL, stdout=self.out,
                          stderr=self.err, env=environment, pass_fds=pass_fds)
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
        return source_point(self.area(), x, y)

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


def busy_ms(trace, step):
    """Virtual time from the wait of a step to the next wait: what the program
    plays after the answer."""
    waits = [ms for ms, event in trace if event.startswith("wait ")]
    return waits[step + 1] - waits[step] if step + 1 < len(waits) else 0


def play(window, trace, shots, steps, first=0, shown=None):
    """Answers steps[first:] in the window, each once its picture shows;
    shown(i) is called then, before the answer. While the program plays what
    follows an answer, the screen is left alone: reading it keeps the X
    server from the window's presents."""
    for i in range(first, len(steps)):
        window.wait_for(shots[i], f"the picture of wait {i}")
        if shown:
            shown(i)
        time.sleep(settle_ms(trace, i) / 1000 + 0.3)
        if steps[i].where:
            window.xdotool("mousemove", *map(str, window.point(*steps[i].where)))
            time.sleep(0.2)
        window.xdotool(*steps[i].xdotool)
        time.sleep(busy_ms(trace, i) / 1000)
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


def read_samples(path):
    """What SDL's file writer recorded: signed 16-bit samples, little-endian."""
    samples = array.array("h")
    samples.frombytes(open(path, "rb").read())
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


# ---------------------------------------------------------------- the player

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
        lit = lit_squares(events)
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


def lit_squares(events):
    """The squares lit by events, in order, by colour number."""
    return [int(e.split()[1]) for e in events
            if e.startswith("palette ") and e.split()[1] in "1234" and e.split()[2] == "15"]


class RoundsPlayer(Player):
    """Answers the start questions by the keyboard, then plays rounds 1 to
    rounds right on the keypad, one press at each wait, and stops when the
    next round waits."""

    def __init__(self, rounds):
        super().__init__(rounds=rounds)
        self.round = 0
        self.to_press = []

    def next_step(self, events):
        drawn = texts(events)
        asked = any(q in drawn for q, _ in self.KEYBOARD_QUESTIONS) or "Press Enter" in drawn
        if not self.to_press and not asked:
            lit = lit_squares(events)
            if not lit:
                raise Failure(f"an unexpected wait: {drawn or events[-6:]}")
            # The echo of the last press, then the whole sequence played back.
            self.round += 1
            if self.round > self.rounds:
                return None
            self.to_press = lit[-self.round:]
        if self.to_press:
            pc, x = KEYPAD[self.to_press.pop(0)]
            return Step(f"key {pc}", ["key", x])
        return super().next_step(events)


def closed(window, what):
    code = window.close()
    if code != 0:
        raise Failure(f"{what}: tarvo ended with {code}: {window.stderr}")
    return window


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


# ---------------------------------------------------------------- a test

def run(tests):
    """Runs the test named by the first argument, one of tests (name: function
    of tarvo, workdir, xvfb), on the tarvo named by the second; returns the
    exit code: 0 when every check holds, 1 with the reasons printed."""
    if len(sys.argv) != 3 or sys.argv[1] not in tests:
        print(f"usage: {os.path.basename(sys.argv[0])} {'|'.join(tests)} PATH-TO-TARVO")
        return 2
    test = tests[sys.argv[1]]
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
