"""How a window run that has just taken a record can end, and what the record
file then holds: a hang-up (the terminal closed), the X server killed, the
window killed through the X server, a termination while a message box says
that the record could not be saved yet.

Usage: window_ending_test.py hangup|xserver|windowkill|box PATH-TO-TARVO
Exits 0 when every check holds, 1 with the reasons otherwise.
"""

import os
import shutil
import signal
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_harness import (  # noqa: E402
    GIVE_UP_S, Failure, KEYBOARD_ARGS, Window, headless, play, run, settle_ms)
from window_records_test import (  # noqa: E402
    NAME_TYPED, read_record, record_player, window_record_path)


def ended(window, what):
    """The exit code of a run that must end by itself now."""
    try:
        return window.proc.wait(timeout=GIVE_UP_S)
    except subprocess.TimeoutExpired:
        window.proc.kill()
        raise Failure(f"tarvo did not end after {what}")


def check_record(workdir, what):
    """Level 1's record as typed, and the game counted: the end's save ran too."""
    record = read_record(window_record_path(workdir))
    best = struct.unpack("<h", record[5:7])[0]
    champion = record[18:18 + record[17]].decode("ascii")
    games = struct.unpack("<h", record[50:52])[0]
    if (best, champion, games) != (8, NAME_TYPED, 1):
        raise Failure(f"after {what} the record file holds best {best} by {champion!r} in "
                      f"{games} games, not 8 by {NAME_TYPED!r} in 1")


def after_record(tarvo, workdir, xvfb, end, what, expect_code=0):
    """Plays to the play-again question after a record, then ends the run by end(window)."""
    trace, shots, steps = headless(tarvo, workdir, KEYBOARD_ARGS, record_player())
    window = Window(tarvo, workdir, xvfb.display, KEYBOARD_ARGS)
    play(window, trace, shots, steps)
    end(window)
    code = ended(window, what)
    window.err.seek(0)
    errors = window.err.read()
    if code != expect_code:
        raise Failure(f"after {what} tarvo ended with {code}: {errors}")
    check_record(workdir, what)
    return errors


def test_hangup(tarvo, workdir, xvfb):
    after_record(tarvo, workdir, xvfb, lambda w: w.proc.send_signal(signal.SIGHUP), "a SIGHUP")
    print("hangup: SIGHUP at the play-again question after a record: exit 0, the record and the "
          "game saved")


def test_xserver(tarvo, workdir, xvfb):
    def kill_server(window):
        xvfb.proc.kill()
        xvfb.proc.wait()
    errors = after_record(tarvo, workdir, xvfb, kill_server, "the X server was killed")
    if "connection to the display broke" not in errors:
        raise Failure(f"the display's end is not told: {errors}")
    print("xserver: the X server killed at the play-again question after a record: exit 0, the "
          "record and the game saved, the broken connection told")


def test_windowkill(tarvo, workdir, xvfb):
    after_record(tarvo, workdir, xvfb, lambda w: w.xdotool("windowkill", w.id),
                 "xdotool windowkill")
    print("windowkill: the window killed through the X server after a record: exit 0, the "
          "record and the game saved")


def boxes(display):
    """The top-level windows named as the game's, the window itself among them."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], stdout=subprocess.PIPE, text=True,
                          check=True, env=dict(os.environ, DISPLAY=display)).stdout
    return [line for line in tree.splitlines() if '"Tarvo Kels"' in line]


def test_box(tarvo, workdir, xvfb):
    if not shutil.which("gcc") or not shutil.which("xwininfo"):
        raise Failure("gcc and xwininfo are needed (tools/packages.sh test installs them)")
    shim = os.path.join(workdir, "fault_inject.so")
    here = os.path.dirname(os.path.abspath(__file__))
    subprocess.run(["gcc", "-O1", "-shared", "-fPIC", "-o", shim,
                    os.path.join(here, "..", "..", "..", "tools", "fault_inject.c"), "-ldl"],
                   check=True)
    trace, shots, steps = headless(tarvo, workdir, KEYBOARD_ARGS, record_player())
    # The save at the name entry finds the disk full; there is no terminal, so a box says so.
    window = Window(tarvo, workdir, xvfb.display, KEYBOARD_ARGS,
                    env={"LD_PRELOAD": shim, "TARVO_FAIL": "write:28:1",
                         "ASAN_OPTIONS": "detect_leaks=0:verify_asan_link_order=0"})
    play(window, trace, shots, steps[:-1])
    window.wait_for(shots[len(steps) - 1], "the name typed")
    time.sleep(settle_ms(trace, len(steps) - 1) / 1000 + 0.3)
    window.xdotool(*steps[-1].xdotool)
    give_up = time.monotonic() + GIVE_UP_S
    while len(boxes(xvfb.display)) < 2:
        if time.monotonic() > give_up or window.proc.poll() is not None:
            raise Failure(f"no message box came after the failed save: {boxes(xvfb.display)}")
        time.sleep(0.2)
    window.proc.send_signal(signal.SIGTERM)
    code = ended(window, "a SIGTERM with the box up")
    left = boxes(xvfb.display)
    give_up = time.monotonic() + GIVE_UP_S
    while left and time.monotonic() < give_up:
        time.sleep(0.2)
        left = boxes(xvfb.display)
    window.err.seek(0)
    errors = window.err.read()
    if code != 0 or left:
        raise Failure(f"SIGTERM with the box up: exit {code}, windows left {left}: {errors}")
    if "No space left on device" not in errors or window_record_path(workdir) not in errors:
        raise Failure(f"the failed save is not told with its path and reason: {errors}")
    check_record(workdir, "a SIGTERM with the box up")
    print("box: the save at the name entry failing with no terminal shows a box; SIGTERM ends the "
          "run with the box gone, exit 0, the end's save keeping the record")


if __name__ == "__main__":
    sys.exit(run({"hangup": test_hangup, "xserver": test_xserver, "windowkill": test_windowkill,
                  "box": test_box}))
