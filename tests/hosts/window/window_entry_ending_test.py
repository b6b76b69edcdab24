"""How a window run can end while a new record's champion is typing the name,
and what the record file then holds: the window killed through the X server,
the X server killed, a stop signal. Each keeps the new record with the name as
far as it was typed, as closing the window there does.

Usage: window_entry_ending_test.py windowkill|xserver|sigterm PATH-TO-TARVO
Exits 0 when every check holds, 1 with the reasons otherwise.
"""

import os
import re
import signal
import struct
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_harness import (  # noqa: E402
    Failure, KEYBOARD_ARGS, Step, Window, headless, play, run, texts)
from window_records_test import (  # noqa: E402
    read_record, record_player, window_record_path)
from window_ending_test import ended  # noqa: E402

TYPED = "AB"  # the name so far when the run ends


def typing_player():
    """Level 1's record broken in round 9 (see record_player), then TYPED
    typed one letter a wait; stops with the name entry still open."""
    to_record = record_player()
    typed = []

    def answer(events):
        if "Enter name / initials" in texts(events) or typed:
            if len(typed) == len(TYPED):
                return None
            typed.append(TYPED[len(typed)])
            return Step(f"text {typed[-1]}", ["key", typed[-1]])
        return to_record(events)
    return answer


def drawn_record(trace):
    """The new best sequence and high score the name entry shows (drawn at
    (158,55) and (101,65) in colour 9)."""
    found = {}
    for _, event in trace:
        m = re.fullmatch(r'text (158 55|101 65) \d+ \d+ 9 "(\d+)"', event)
        if m:
            found[m.group(1)] = int(m.group(2))
    if len(found) != 2:
        raise Failure(f"the headless run drew no new record: {found}")
    return found["158 55"], found["101 65"]


def level_1(record):
    best, high = struct.unpack("<hH", record[5:7] + record[11:13])
    return best, high, record[18:18 + record[17]].decode("ascii")


def during_entry(tarvo, workdir, xvfb, end, what):
    """Plays to the name entry after a record, types TYPED, ends the run by
    end(window); checks the exit code and the record file."""
    trace, shots, steps = headless(tarvo, workdir, KEYBOARD_ARGS, typing_player())
    best, high = drawn_record(trace)
    # The headless input ending there is a close: the reference of what a close keeps.
    closed_record = read_record(os.path.join(workdir, "headless", "tarvo1.hgh"))
    if level_1(closed_record) != (best, high, TYPED):
        raise Failure(f"a close during the entry kept {level_1(closed_record)}, "
                      f"not {(best, high, TYPED)}")
    window = Window(tarvo, workdir, xvfb.display, KEYBOARD_ARGS)
    play(window, trace, shots, steps)
    end(window)
    code = ended(window, what)
    window.err.seek(0)
    errors = window.err.read()
    if code != 0:
        raise Failure(f"after {what} tarvo ended with {code}, not 0: {errors}")
    record = read_record(window_record_path(workdir))
    if level_1(record) != (best, high, TYPED):
        b, h, c = level_1(record)
        raise Failure(f"after {what} the record file holds best {b}, high score {h} by {c!r}, "
                      f"not {best}, {high} by {TYPED!r}")
    if record != closed_record:
        raise Failure(f"after {what} the record file differs from a close's at the same point")
    return errors, best, high


def display_lost(errors, what):
    if "connection to the display broke" not in errors:
        raise Failure(f"after {what} the display's end is not told: {errors}")


def test_windowkill(tarvo, workdir, xvfb):
    what = "xdotool windowkill"
    errors, best, high = during_entry(tarvo, workdir, xvfb,
                                      lambda w: w.xdotool("windowkill", w.id), what)
    display_lost(errors, what)
    print(f"windowkill: the window killed with {TYPED!r} typed of the name: exit 0, best {best}, "
          f"high score {high} by {TYPED!r} saved, the broken connection told")


def test_xserver(tarvo, workdir, xvfb):
    def kill_server(window):
        xvfb.proc.kill()
        xvfb.proc.wait()
    what = "the X server was killed"
    errors, best, high = during_entry(tarvo, workdir, xvfb, kill_server, what)
    display_lost(errors, what)
    print(f"xserver: the X server killed with {TYPED!r} typed of the name: exit 0, best {best}, "
          f"high score {high} by {TYPED!r} saved, the broken connection told")


def test_sigterm(tarvo, workdir, xvfb):
    _, best, high = during_entry(tarvo, workdir, xvfb,
                                 lambda w: w.proc.send_signal(signal.SIGTERM), "a SIGTERM")
    print(f"sigterm: SIGTERM with {TYPED!r} typed of the name: exit 0, best {best}, "
          f"high score {high} by {TYPED!r} saved")


if __name__ == "__main__":
    sys.exit(run({"windowkill": test_windowkill, "xserver": test_xserver,
                  "sigterm": test_sigterm}))
