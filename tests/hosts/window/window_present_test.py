"""Every lit state reaches the screen, even when presents are slow: the
window's presents are held through a test seam (TARVO_TEST_PRESENT_FD, see
src/hosts/window/present_seam.h), the screen read at each of them, and every
third made 90 ms slower than it is. The flourish and four rounds of a game:
each lit square is on the screen before the next change, in order, and the
machine's events come at the headless run's times.

Usage: window_present_test.py slow PATH-TO-TARVO
Exits 0 when every check holds, 1 with the reasons otherwise.
"""

import os
import socket
import sys
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_harness import (  # noqa: E402
    Failure, GIVE_UP_S, KEYBOARD_ARGS, SCREEN_H, SQUARE_CENTRES, RoundsPlayer, Window, XPixels, closed,
    headless, play, run, source_point)

ROUNDS = 4
SLOW_EVERY = 3
SLOW_S = 0.090
# A window of 1280x960, the first size on this screen, centred: no window manager moves it.
AREA = (0, (SCREEN_H - 960) // 2, 1280, 960)


class Screen:
    """The seam's other end: the machine's events and, at every present, the
    squares lit on the screen."""

    def __init__(self, display):
        self.ours, self.theirs = socket.socketpair()
        self.pixels = XPixels(display)
        self.points = {c: source_point(AREA, *xy) for c, xy in SQUARE_CENTRES.items()}
        self.stream = []  # (ms, event), or (ms, "presented", the squares lit)
        self.slowed = 0
        self.thread = threading.Thread(target=self.answer, daemon=True)
        self.thread.start()

    def lit(self):
        lit = set()
        for colour, (x, y) in self.points.items():
            rgb = self.pixels.pixel(x, y)
            # Palette value 15 is (170, 170, 255); an unlit square has a channel at 0.
            if min(rgb >> 16, rgb >> 8 & 255, rgb & 255) >= 128:
                lit.add(colour)
        return frozenset(lit)

    def answer(self):
        presents = 0
        for line in self.ours.makefile("r"):
            ms, _, event = line.rstrip("\n").partition(" ")
            if event != "presented":
                self.stream.append((int(ms), event))
                continue
            self.stream.append((int(ms), event, self.lit()))
            presents += 1
            if presents % SLOW_EVERY == 0:
                time.sleep(SLOW_S)
                self.slowed += 1
            self.ours.sendall(b"\n")


def compared_events(stream):
    """The machine's events without the host's own (waits, presents)."""
    return [(ms, event) for ms, event, *_ in stream
            if event != "presented" and not event.startswith("wait ")]


def first_events(stream, count):
    """The stream up to its count-th machine event, with what the host did
    after it until the next."""
    seen = 0
    for i, (_, event, *_) in enumerate(stream):
        if event != "presented" and not event.startswith("wait "):
            if seen == count:
                return stream[:i]
            seen += 1
    return stream


def check_timing(headless_events, window_events):
    """The same events, and between two reads of a key the same machine
    milliseconds apart (a wait takes real time in the window, none headless)."""
    if [e for _, e in headless_events] != [e for _, e in window_events]:
        for i, (h, w) in enumerate(zip(headless_events, window_events)):
            if h[1] != w[1]:
                raise Failure(f"event {i} is {w[1]!r} in the window, {h[1]!r} headless")
        raise Failure(f"{len(window_events)} events in the window, {len(headless_events)} headless")
    for i in range(1, len(window_events)):
        if window_events[i][1].startswith("read "):
            continue
        apart = window_events[i][0] - window_events[i - 1][0]
        want = headless_events[i][0] - headless_events[i - 1][0]
        if apart != want:
            raise Failure(f"{window_events[i][1]!r} came {apart} ms after "
                          f"{window_events[i - 1][1]!r} in the window, {want} ms headless")


def lit_states(stream):
    """The lit states that lasted, in order: (squares, first ms, part, the
    squares seen at each present while it lasted); part is the number of keys
    read before it."""
    lit, states, reads = set(), [(frozenset(), 0, 0, [])], 0
    for ms, event, *seen in stream:
        if event == "presented":
            states[-1][3].append(seen[0])
            continue
        if event.startswith("read "):
            reads += 1
        words = event.split()
        if words[0] != "palette" or words[1] not in "1234":
            continue
        now = set(lit)
        if words[2] == "15":
            now.add(int(words[1]))
        else:
            now.discard(int(words[1]))
        if now == lit:
            continue
        lit = now
        # A state replaced in the same millisecond was never there for a pause.
        if states[-1][1] == ms and not states[-1][3]:
            states.pop()
        states.append((frozenset(lit), ms, reads, []))
    return states


def test_slow(tarvo, workdir, xvfb):
    trace, shots, steps = headless(tarvo, workdir, KEYBOARD_ARGS, RoundsPlayer(ROUNDS))
    screen = Screen(xvfb.display)
    fd = screen.theirs.fileno()
    window = Window(tarvo, workdir, xvfb.display, KEYBOARD_ARGS,
                    env={"TARVO_TEST_PRESENT_FD": str(fd), "SDL_AUDIODRIVER": "dummy"},
                    pass_fds=(fd,))
    screen.theirs.close()
    if window.area() != AREA:
        raise Failure(f"the window is at {window.area()}, not {AREA}")
    play(window, trace, shots, steps)
    # The last wait's picture can show before the last round's playback: wait for its events.
    last_wait = max(i for i, (_, event) in enumerate(trace) if event.startswith("wait "))
    expected = compared_events(trace[:last_wait])
    give_up = time.monotonic() + GIVE_UP_S
    while len(compared_events(screen.stream)) < len(expected):
        if time.monotonic() > give_up:
            raise Failure(f"the window made {len(compared_events(screen.stream))} of the "
                          f"{len(expected)} events of the headless run")
        time.sleep(0.1)
    closed(window, "slow presents")
    screen.thread.join()
    with open(os.path.join(workdir, "window-trace"), "w") as out:
        out.writelines(f"{ms} {event}{' ' + str(sorted(seen[0])) if seen else ''}\n"
                       for ms, event, *seen in screen.stream)

    check_timing(expected, compared_events(screen.stream)[:len(expected)])
    states = lit_states(first_events(screen.stream, len(expected)))
    for squares, ms, _, seen in states:
        for shown in seen:
            if shown != squares:
                raise Failure(f"at {ms} ms the machine lit {sorted(squares)}, a present showed "
                              f"{sorted(shown)}")
    # The flourish comes after the answer to Sound, the game after Enter.
    flourish = [s for s in states if s[2] == 1]
    game = [s for s in states if s[2] >= 5]
    lit_flourish = sum(1 for s in flourish if s[0])
    lit_game = sum(1 for s in game if s[0])
    if lit_flourish < 24 or lit_game < ROUNDS * (ROUNDS + 1):
        raise Failure(f"{lit_flourish} lit states in the flourish, {lit_game} in the game")
    missing = [(sorted(s[0]), s[1]) for s in states if not s[3]]
    if missing:
        raise Failure(f"{len(missing)} of {len(states)} states never reached the screen, "
                      f"the first at {missing[0][1]} ms: {missing[:6]}")
    if screen.slowed < len(states) // SLOW_EVERY:
        raise Failure(f"only {screen.slowed} presents made slow")
    print(f"slow: {lit_flourish} lit states of the flourish and {lit_game} of {ROUNDS} rounds, "
          f"and every dark one, reached the screen in order, {screen.slowed} presents made "
          f"{SLOW_S * 1000:.0f} ms slow; the machine's {len(expected)} events at "
          "the headless run's times")


if __name__ == "__main__":
    sys.exit(run({"slow": test_slow}))
