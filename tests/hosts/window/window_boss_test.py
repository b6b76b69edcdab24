"""The boss screen in the window: called by B, typed at, left by EXIT, with
the window's title hiding the game meanwhile.

Usage: window_boss_test.py boss PATH-TO-TARVO
Exits 0 when every check holds, 1 with the reasons otherwise.
"""

import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_harness import (  # noqa: E402
    COLOUR_TOLERANCE, GIVE_UP_S, Failure, KEYBOARD_ARGS, Player, Step, Window, capture, closed,
    headless, letterbox, play, texts, run, write_png)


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


def first_turn_player():
    """The start questions, then stops when the first turn waits."""
    start = Player()
    begun = []

    def answer(events):
        if begun:
            return None
        if "Press Enter To Begin" in texts(events):
            begun.append(True)
            return Step("key Enter", ["key", "Return"])
        return start(events)
    return answer


def message_boxes(window):
    """The game's other top-level windows, titled as it is: its message box,
    as (id, (x, y, width, height))."""
    out = subprocess.run(["xwininfo", "-root", "-children"], stdout=subprocess.PIPE, text=True,
                         check=True, env=dict(os.environ, DISPLAY=window.display)).stdout
    boxes = []
    for line in out.splitlines():
        found = re.match(r'\s*(0x[0-9a-f]+) "Tarvo Kels": .*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', line)
        if found and int(found.group(1), 16) != int(window.id):
            w, h, x, y = (int(found.group(i)) for i in range(2, 6))
            boxes.append((found.group(1), (x, y, w, h)))
    return boxes


def changed_pixels(shot, ref, area, hidden):
    """The source pixels of 640x200 that the screen shows otherwise than ref,
    leaving out those under the rectangle hidden."""
    sw, _, spix = shot
    rw, rh, rpix = ref
    bx, by, bw, bh = letterbox(area[2], area[3])
    bx += area[0]
    by += area[1]
    hx, hy, hw, hh = hidden
    changed = []
    for y in range(rh):
        cy = by + int((y + 0.5) * bh / rh)
        for x in range(rw):
            cx = bx + int((x + 0.5) * bw / rw)
            if hx <= cx < hx + hw and hy <= cy < hy + hh:
                continue
            i = (cy * sw + cx) * 3
            j = (y * rw + x) * 3
            if any(abs(spix[i + k] - rpix[j + k]) > COLOUR_TOLERANCE for k in range(3)):
                changed.append((x, y))
    return changed


MESSAGE = "IOError #5 while saving screen to disk"


def test_error(tarvo, workdir, xvfb):
    """With too small a heap and a directory where temp.scr would go, B ends
    the run on an error: the window shows its last picture, the IOError line
    on the top text row, behind the message box that says why."""
    args = KEYBOARD_ARGS + ["--heap", "63999"]
    trace, shots, steps = headless(tarvo, workdir, args, first_turn_player())
    os.makedirs(os.path.join(workdir, "window", ".local", "share", "tarvo-kels", "temp.scr"))
    window = Window(tarvo, workdir, xvfb.display, args)
    play(window, trace, shots, steps)
    area = window.area()
    window.xdotool("key", "b")
    give_up = time.monotonic() + GIVE_UP_S
    while not message_boxes(window):
        if window.proc.poll() is not None or time.monotonic() > give_up:
            raise Failure(f"no message box came (tarvo ended with {window.proc.poll()})")
        time.sleep(0.2)
    box, box_area = message_boxes(window)[0]
    # The text row: 8 pixels high, 8 wide a character.
    row = {(x, y) for x in range(8 * len(MESSAGE)) for y in range(8)}
    while True:
        shot = capture(xvfb.display)
        changed = changed_pixels(shot, shots[-1], area, box_area)
        if len([p for p in changed if p in row]) > 400 or time.monotonic() > give_up:
            break
        time.sleep(0.2)
    write_png(os.path.join(workdir, "error-screen.png"), shot)
    outside = [p for p in changed if p not in row]
    if len([p for p in changed if p in row]) <= 400 or outside:
        raise Failure(f"behind the message box the window does not show the IOError line over "
                      f"the game's picture: {len(changed) - len(outside)} pixels of the line "
                      f"changed, {len(outside)} elsewhere, e.g. {outside[:3]}")
    window.xdotool("windowfocus", "--sync", box)
    window.xdotool("key", "Return")
    code = window.close()
    if code != 5:
        raise Failure(f"tarvo ended with {code}, not 5: {window.stderr}")
    if MESSAGE not in window.stderr or "temp.scr: not a regular file" not in window.stderr:
        raise Failure(f"the report does not say why: {window.stderr}")
    print(f"error: the IOError line shown over the last picture behind the message box, exit 5")


if __name__ == "__main__":
    sys.exit(run({"boss": test_boss, "error": test_error}))
