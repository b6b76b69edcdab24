"""The window shows the headless host's picture at every wait, in a window
and in the full screen.

Usage: window_picture_test.py picture PATH-TO-TARVO
Exits 0 when every check holds, 1 with the reasons otherwise.
"""

import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_harness import (  # noqa: E402
    Failure, KEYBOARD_ARGS, SCREEN_H, SCREEN_W, Player, Window, closed, headless, play, run)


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


if __name__ == "__main__":
    sys.exit(run({"picture": test_picture}))
