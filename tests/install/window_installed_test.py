"""The installed copy under Xvfb, as a new player starts it from the menu.

Usage: window_installed_test.py installed PATH-TO-TARVO
Exits 0 when every check holds, 1 with the reasons otherwise.
"""

import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hosts", "window"))
from window_harness import (  # noqa: E402
    Failure, Player, Window, closed, headless, play, resize, run, wait_for_size)

APP_ID = "io.github.tarvo_kels.tarvo"  # the menu entry's, the metadata's and the window's name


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
    entry = open(os.path.join(stage, "usr", "share", "applications", f"{APP_ID}.desktop")).read()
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
    # A dock matches the window to its menu entry by the window's class.
    wm_class = subprocess.run(["xprop", "-id", window.id, "WM_CLASS"], capture_output=True,
                              text=True, env=dict(os.environ, DISPLAY=xvfb.display)).stdout
    if wm_class.strip() != f'WM_CLASS(STRING) = "{APP_ID}", "{APP_ID}"':
        raise Failure(f"the window's class: {wm_class.strip()}, not the menu entry's {APP_ID}")
    play(window, trace, shots, steps)
    resize(window, 960, 720)
    closed(window, "after a round")
    record = os.path.join(workdir, "window", ".local", "share", "tarvo-kels", "tarvo1.hgh")
    if not os.path.exists(record) or os.path.getsize(record) != 56:
        raise Failure("no 56-byte record file under ~/.local/share/tarvo-kels")
    window = Window(installed, workdir, xvfb.display, args)
    wait_for_size(window, (960, 720), "started again")
    closed(window, "started again")
    print(f"installed: started from the menu entry in a fresh home, its window of class {APP_ID}, "
          "a round played with the mouse, the records under ~/.local/share/tarvo-kels, the window "
          "back at 960x720")


if __name__ == "__main__":
    sys.exit(run({"installed": test_installed}))
