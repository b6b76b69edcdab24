"""What the window keeps in the record file: a champion's name typed key by
key, and colour keys changed in the key window.

Usage: window_records_test.py name|keys PATH-TO-TARVO
Exits 0 when every check holds, 1 with the reasons otherwise.
"""

import os
import struct
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_harness import (  # noqa: E402
    Failure, KEYBOARD_ARGS, KEYPAD, Player, Step, Window, closed, headless, play, run, texts)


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


if __name__ == "__main__":
    sys.exit(run({"name": test_name, "keys": test_keys}))
