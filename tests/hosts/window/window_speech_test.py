"""--speak: the window reads its questions and screens out through the speech
service, here a stand-in that records what it is asked to say
(ssip_standin.py), and plays on with one warning where there is no service.

Usage: window_speech_test.py speech|unreachable|gone PATH-TO-TARVO
Exits 0 when every check holds, 1 with the reasons otherwise.
"""

import os
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ssip_standin import Standin  # noqa: E402
from window_harness import (  # noqa: E402
    GIVE_UP_S, KEYBOARD_ARGS, KEYPAD, Failure, Player, Step, Window, closed, headless,
    lit_squares, play, run)

SOUND = "Sound [Y/N] ?"
INSTRUCTIONS = "[Y] Instructions [N]"
PAGE_DONE = "Press Enter When Done"
PAGE_1 = "This game is based on the electronic game TARVO. The"
PAGE_2 = "If using a mouse, click on the left button to select"
LEVEL = "Play Level [1] [2] [3]"
KEYS = "[Y] Redefine Keys [N]"
BEGIN = "Press Enter To Begin"
PLAYING = "S=Sound  Q=Quit"
QUESTIONS = (SOUND, INSTRUCTIONS, PAGE_DONE, LEVEL, KEYS, BEGIN, PLAYING)
# At each wait of the run, what the stand-in must have heard by then.
HEARD_AT_WAIT = ((SOUND,), (INSTRUCTIONS, "Highest Sequence # 0"), (PAGE_DONE, PAGE_1), (PAGE_2,),
                 (LEVEL,), (KEYS, "Level 1"), (BEGIN,), (PLAYING,))


class InstructionsPlayer:
    """Sound on, both pages of the instructions, level 1, the keys kept, then
    round 1's square; stops when round 2 waits."""

    KEYS = (("y", "y"), ("y", "y"), ("Enter", "Return"), ("Enter", "Return"), ("1", "1"),
            ("n", "n"), ("Enter", "Return"))

    def __init__(self):
        self.given = 0

    def __call__(self, events):
        self.given += 1
        if self.given <= len(self.KEYS):
            pc, x = self.KEYS[self.given - 1]
            return Step(f"key {pc}", ["key", x])
        if self.given > len(self.KEYS) + 1:
            return None
        lit = lit_squares(events)
        if len(lit) != 1:
            raise Failure(f"round 1 lit {lit}, not one square")
        pc, x = KEYPAD[lit[0]]
        return Step(f"key {pc}", ["key", x])


def settings_file(home):
    path = os.path.join(home, ".config", "tarvo-kels", "window.conf")
    pairs = (line.split("=", 1) for line in open(path) if "=" in line) if os.path.exists(path) else ()
    return {key.strip(): value.strip() for key, value in pairs}


def speech_env(address):
    # SPEECHD_CMD: where the library would start a real service, nothing starts.
    return {"SPEECHD_ADDRESS": f"unix_socket:{address}", "SPEECHD_CMD": "/bin/false"}


def wait_heard(standin, connection, texts, what):
    try:
        standin.wait_for(lambda heard: all((connection, t) in heard for t in texts), GIVE_UP_S,
                         what)
    except TimeoutError as error:
        raise Failure(str(error))


def test_speech(tarvo, workdir, xvfb):
    home = os.path.join(workdir, "window")
    address = os.path.join(workdir, "ssip")
    standin = Standin(address)
    trace, shots, steps = headless(tarvo, workdir, KEYBOARD_ARGS, InstructionsPlayer())
    window = Window(tarvo, workdir, xvfb.display, [*KEYBOARD_ARGS, "--speak"],
                    env=speech_env(address))

    def heard_by_now(i):
        if i < len(HEARD_AT_WAIT):
            wait_heard(standin, 1, HEARD_AT_WAIT[i], f"{HEARD_AT_WAIT[i]} at wait {i}")

    play(window, trace, shots, steps, shown=heard_by_now)
    wait_heard(standin, 1, ("Score: 100", "Sequence # 1"), "round 1's score")
    closed(window, "--speak")
    heard = [what for number, what in standin.heard if number == 1]
    asked = [what for what in heard if what in QUESTIONS]
    if asked != list(QUESTIONS):
        raise Failure(f"the questions were said as {asked}, not {list(QUESTIONS)}: {heard}")
    # Each question stops what was still being said.
    for question in QUESTIONS:
        if heard[heard.index(question) - 1] != "CANCEL":
            raise Failure(f"{question!r} did not stop what was being said: {heard}")
    # A window over the board is read without the board under it; its second
    # page stops the first.
    first = heard.index(PAGE_1)
    window_turn = heard[heard.index(PAGE_DONE):heard.index("CANCEL", first)]
    if any(line.startswith("Score:") or line.startswith("T A R V O") for line in window_turn):
        raise Failure(f"the instructions were read with the board under them: {window_turn}")
    if heard[heard.index(PAGE_2) - 1] != "CANCEL":
        raise Failure(f"the second page did not stop the first: {heard}")
    if heard.count("T A R V O") != 1:
        raise Failure(f"the board was read {heard.count('T A R V O')} times, not once: {heard}")
    if settings_file(home).get("speak") != "1":
        raise Failure(f"--speak was not remembered: {settings_file(home)}")
    # Remembered: the next run speaks without being asked to.
    window = Window(tarvo, workdir, xvfb.display, KEYBOARD_ARGS, env=speech_env(address))
    window.wait_for(shots[0], "the first question, speaking as remembered")
    wait_heard(standin, 2, (SOUND,), "the first question of a run with speech remembered")
    closed(window, "speech remembered")
    # --no-speak: no connection, and remembered so.
    window = Window(tarvo, workdir, xvfb.display, [*KEYBOARD_ARGS, "--no-speak"],
                    env=speech_env(address))
    play(window, trace, shots, steps[:2])
    closed(window, "--no-speak")
    if standin.connections != 2 or settings_file(home).get("speak") != "0":
        raise Failure(f"--no-speak: {standin.connections} connections, not 2, the settings "
                      f"{settings_file(home)}")
    standin.close()
    print(f"speech: the stand-in heard {len(heard)} messages, the {len(QUESTIONS)} questions in "
          f"order each after a cancel, the instructions without the board, round 1's score; "
          f"remembered for the next run, --no-speak connects no more")


def one_speech_warning(window, what):
    closed(window, what)
    warnings = [line for line in window.stderr.splitlines() if "speech" in line]
    if len(warnings) != 1 or "the game plays on without speech" not in warnings[0]:
        raise Failure(f"{what}: not one warning about the speech: {window.stderr!r}")
    return warnings[0]


def test_unreachable(tarvo, workdir, xvfb):
    # Either one, for a window.
    for args in (["--speak", "--no-speak"], ["--headless", "--speak"], ["--headless", "--no-speak"]):
        refused = subprocess.run([tarvo, *args], stdin=subprocess.DEVNULL, capture_output=True,
                                 text=True, env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        if refused.returncode != 2 or "Usage" not in refused.stderr:
            raise Failure(f"{' '.join(args)}: exit code {refused.returncode}: {refused.stderr}")
    trace, shots, steps = headless(tarvo, workdir, KEYBOARD_ARGS, Player(rounds=1))
    missing = os.path.join(workdir, "no-service")
    window = Window(tarvo, workdir, xvfb.display, [*KEYBOARD_ARGS, "--speak"],
                    env=speech_env(missing))
    play(window, trace, shots, steps)
    warning = one_speech_warning(window, "no speech service")
    if missing not in warning:
        raise Failure(f"the warning does not name the address tried: {warning}")
    print(f"unreachable: round 1 played without a speech service, one warning: {warning}")


def test_gone(tarvo, workdir, xvfb):
    trace, shots, steps = headless(tarvo, workdir, KEYBOARD_ARGS, Player(rounds=1))
    address = os.path.join(workdir, "ssip")
    standin = Standin(address, drop_after=2)
    window = Window(tarvo, workdir, xvfb.display, [*KEYBOARD_ARGS, "--speak"],
                    env=speech_env(address))
    play(window, trace, shots, steps)
    warning = one_speech_warning(window, "a speech service that went away")
    if "stopped answering" not in warning or standin.said() != [SOUND, "T A R V O"]:
        raise Failure(f"a service gone after two messages: {warning}, heard {standin.heard}")
    standin.close()
    print(f"gone: the service went away after two messages; round 1 played on, one warning: "
          f"{warning}")


if __name__ == "__main__":
    sys.exit(run({"speech": test_speech, "unreachable": test_unreachable, "gone": test_gone}))
