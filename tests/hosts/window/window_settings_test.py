"""The window remembers its size, fullscreen and volume across runs; a size
remembered on a larger screen fits a smaller one with the window manager's
frame.

Usage: window_settings_test.py settings|framed PATH-TO-TARVO
Exits 0 when every check holds, 1 with the reasons otherwise.
"""

import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_harness import (  # noqa: E402
    GIVE_UP_S, Failure, KEYBOARD_ARGS, SCREEN_H, SCREEN_W, Player, Window, Xvfb, closed, headless,
    play, read_samples, resize, run, start, wait_for_size)


def settings_file(home):
    path = os.path.join(home, ".config", "tarvo-kels", "window.conf")
    if not os.path.exists(path):
        return {}
    pairs = (line.split("=", 1) for line in open(path) if "=" in line)
    return {key.strip(): value.strip() for key, value in pairs}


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
    # The options hold for one run and are not written back; what the player
    # then changes by hand is.
    path = os.path.join(home, ".config", "tarvo-kels", "window.conf")
    before = open(path, "rb").read()
    window = Window(tarvo, workdir, xvfb.display, [*KEYBOARD_ARGS, "--scale", "1"])
    wait_for_size(window, (640, 480), "--scale 1")
    closed(window, "--scale 1")
    if open(path, "rb").read() != before:
        raise Failure(f"--scale 1 was written back: {settings_file(home)}")
    window = Window(tarvo, workdir, xvfb.display, [*KEYBOARD_ARGS, "--scale", "1"])
    wait_for_size(window, (640, 480), "--scale 1 again")
    resize(window, 1280, 960)
    closed(window, "--scale 1, resized")
    if (settings_file(home).get("width"), settings_file(home).get("height")) != ("1280", "960"):
        raise Failure(f"resized by hand after --scale 1, kept as: {settings_file(home)}")
    before = open(path, "rb").read()
    full = (0, 0, SCREEN_W, SCREEN_H)
    window = Window(tarvo, workdir, xvfb.display, [*KEYBOARD_ARGS, "--fullscreen"])
    window.wait_for(shots[0], "the first question in the full screen of --fullscreen", area=full)
    closed(window, "--fullscreen")
    if open(path, "rb").read() != before:
        raise Failure(f"--fullscreen was written back: {settings_file(home)}")
    window = Window(tarvo, workdir, xvfb.display, KEYBOARD_ARGS)
    wait_for_size(window, (1280, 960), "started after --fullscreen")
    window.xdotool("key", "F11")
    window.wait_for(shots[0], "the first question in the full screen after F11", area=full)
    closed(window, "fullscreen by F11")
    kept = settings_file(home)
    if (kept.get("width"), kept.get("height"), kept.get("fullscreen")) != ("1280", "960", "1"):
        raise Failure(f"the settings file after F11 and a fullscreen close: {kept}")
    window = Window(tarvo, workdir, xvfb.display, KEYBOARD_ARGS)
    window.wait_for(shots[0], "the first question in the full screen, kept", area=full)
    window.xdotool("key", "F11")
    window.wait_for(shots[0], "the first question in the 1280x960 window after F11")
    closed(window, "out of fullscreen")
    kept = settings_file(home)
    if (kept.get("width"), kept.get("height"), kept.get("fullscreen")) != ("1280", "960", "0"):
        raise Failure(f"closed in a window after F11, kept as: {kept}")
    # A size remembered on a larger screen fits this one's usable area, panels
    # of 40 points above and below it, and is not written back so.
    with open(path, "w") as larger:
        larger.write("width=2000\nheight=1500\nfullscreen=0\nvolume=100\nspeak=0\n")
    before = settings_file(home)
    root = dict(os.environ, DISPLAY=xvfb.display)
    subprocess.run(["xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                    f"0, 40, {SCREEN_W}, {SCREEN_H - 80}"], env=root, check=True)
    window = Window(tarvo, workdir, xvfb.display, KEYBOARD_ARGS)
    fitted = (11, 40, 1258, SCREEN_H - 80)
    wait_for_size(window, fitted[2:], "a 2000x1500 window fitted")
    if window.area() != fitted:
        raise Failure(f"a 2000x1500 window on a {SCREEN_W}x{SCREEN_H - 80} usable area opened "
                      f"at {window.area()}, not {fitted}")
    closed(window, "fitted")
    subprocess.run(["xprop", "-root", "-remove", "_NET_WORKAREA"], env=root, check=True)
    if settings_file(home) != before:
        raise Failure(f"the fitted size was written back: {settings_file(home)}")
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
    samples = read_samples(raw)
    peak = max(map(abs, samples)) if samples else 0
    full_peak = 8231  # -12 dBFS, the level at volume 100
    if not 0.2 * full_peak < peak < 0.3 * full_peak:
        raise Failure(f"--volume 50 peaks at {peak}, not about a quarter of {full_peak}")
    if settings_file(home).get("volume") != "50":
        raise Failure(f"--volume 50 was not remembered: {settings_file(home)}")
    print("settings: size and fullscreen kept across runs, --scale and --fullscreen for one run "
          "and not written back, the size and F11 set by hand kept, a 2000x1500 window fitted to "
          f"the usable area, a damaged file ignored with one warning, --volume 50 peaks at {peak}")


def framed_place(display, window):
    """The window's inside on the screen, x, y, width, height, and its frame's
    left, right, top and bottom, as the X server and the window manager tell."""
    env = dict(os.environ, DISPLAY=display)
    info = subprocess.run(["xwininfo", "-id", window], stdout=subprocess.PIPE, text=True,
                          check=True, env=env).stdout
    fields = dict(line.strip().split(": ", 1) for line in info.splitlines() if ": " in line)
    inside = tuple(int(fields[name]) for name in ("Absolute upper-left X", "Absolute upper-left Y",
                                                  "Width", "Height"))
    extents = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"],
                             stdout=subprocess.PIPE, text=True, check=True, env=env).stdout
    frame = tuple(int(n) for n in extents.split("=")[1].split(",")) if "=" in extents else None
    return inside, frame


def test_framed(tarvo, workdir, xvfb):
    if not shutil.which("openbox"):
        raise Failure("missing openbox, the window manager (tools/packages.sh test installs it)")
    width, height = 1366, 768
    small = Xvfb(width, height)
    env = dict(os.environ, DISPLAY=small.display)
    start(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    give_up = time.monotonic() + GIVE_UP_S
    while "window id" not in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                             stdout=subprocess.PIPE, text=True, env=env).stdout:
        if time.monotonic() > give_up:
            raise Failure("openbox did not start")
        time.sleep(0.1)
    home = os.path.join(workdir, "window")
    folder = os.path.join(home, ".config", "tarvo-kels")
    os.makedirs(folder)
    remembered = "width=2048\nheight=1536\nfullscreen=0\nvolume=100\n"
    with open(os.path.join(folder, "window.conf"), "w") as larger:
        larger.write(remembered)
    window = Window(tarvo, workdir, small.display, KEYBOARD_ARGS)
    # The same shape, as large as fits the screen with the frame around it.
    while True:
        inside, frame = framed_place(small.display, window.id)
        if frame and frame != (0, 0, 0, 0):
            left, right, top, bottom = frame
            fit = min((width - left - right) / 2048, (height - top - bottom) / 1536)
            wanted = (int(2048 * fit), int(1536 * fit))
            x, y, w, h = inside
            on_screen = (x - left >= 0 and y - top >= 0 and x + w + right <= width
                         and y + h + bottom <= height)
            if on_screen and (w, h) == wanted:
                break
        if time.monotonic() > give_up:
            raise Failure(f"a 2048x1536 window on {width}x{height} under openbox: its inside at "
                          f"{inside}, its frame (left, right, top, bottom) {frame}, not on the "
                          "screen at the largest size that fits with the frame")
        time.sleep(0.1)
    closed(window, "framed")
    kept = settings_file(home)
    if (kept.get("width"), kept.get("height")) != ("2048", "1536"):
        raise Failure(f"the fitted size was written back: {kept}")
    print(f"framed: a 2048x1536 window on {width}x{height} under openbox opened at {w}x{h}, "
          f"its frame {frame} inside the screen; the remembered size kept")


if __name__ == "__main__":
    sys.exit(run({"settings": test_settings, "framed": test_framed}))
