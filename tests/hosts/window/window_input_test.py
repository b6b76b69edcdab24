"""The window played through the X server's keypad, mouse buttons and
pointer as the headless host is given the same input.

Usage: window_input_test.py keypad|mouse|pointer PATH-TO-TARVO
Exits 0 when every check holds, 1 with the reasons otherwise.
"""

import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_harness import (  # noqa: E402
    Failure, KEYBOARD_ARGS, Player, Step, Window, closed, headless, play, run)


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


if __name__ == "__main__":
    sys.exit(run({"keypad": test_keypad, "mouse": test_mouse, "pointer": test_pointer}))
