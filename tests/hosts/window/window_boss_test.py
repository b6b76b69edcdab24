"""The boss screen in the window: called by B, typed at, left by EXIT, with
the window's title hiding the game meanwhile.

Usage: window_boss_test.py boss PATH-TO-TARVO
Exits 0 when every check holds, 1 with the reasons otherwise.
"""

import os
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_harness import (  # noqa: E402
    Failure, KEYBOARD_ARGS, Player, Step, Window, closed, headless, play, texts, run)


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


if __name__ == "__main__":
    sys.exit(run({"boss": test_boss}))
