"""The window's sound, recorded by SDL's file writer, against the headless
trace: the title's flourish tone by tone.

Usage: window_sound_test.py sound PATH-TO-TARVO
Exits 0 when every check holds, 1 with the reasons otherwise.
"""

import os
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_harness import (  # noqa: E402
    Failure, KEYBOARD_ARGS, Player, Window, closed, frequency, headless, play, read_samples,
    real_hz, run, tone_segments)


def test_sound(tarvo, workdir, xvfb):
    trace, shots, steps = headless(tarvo, workdir, KEYBOARD_ARGS, Player(answers=1))
    raw = os.path.join(workdir, "sound.raw")
    window = Window(tarvo, workdir, xvfb.display, KEYBOARD_ARGS,
                    env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": raw})
    play(window, trace, shots, steps)
    time.sleep(0.3)
    closed(window, "sound")
    if "no audio" in window.stderr:
        raise Failure(f"no sound device: {window.stderr.strip()}")
    samples = read_samples(raw)
    rate = 48000
    peak = max(map(abs, samples)) if samples else 0
    if peak < 2000:
        raise Failure(f"the recording is silent (peak {peak})")
    segments = tone_segments(samples, rate, peak // 5)

    tones = []  # (start ms, hz, length ms) from the trace
    on = None
    for ms, event in trace:
        if event.startswith("tone "):
            on = (ms, int(event.split()[1]))
        elif event == "silence" and on:
            tones.append((on[0], on[1], ms - on[0]))
            on = None
    if len(tones) != 24:
        raise Failure(f"the headless trace has {len(tones)} tones, expected the flourish's 24")
    if len(segments) != len(tones):
        raise Failure(f"the recording has {len(segments)} tones, the trace {len(tones)}: "
                      f"{[(round(a / rate * 1000), round((b - a) / rate * 1000, 1)) for a, b in segments]}")
    worst_len = worst_gap = worst_hz = 0.0
    for i, ((first, end), (start_ms, hz, length_ms)) in enumerate(zip(segments, tones)):
        if hz not in (75, 150, 225, 300):
            raise Failure(f"tone {i} is {hz} Hz in the trace")
        measured = (end - first) * 1000 / rate
        worst_len = max(worst_len, abs(measured - length_ms))
        if abs(measured - 65) > 1 or length_ms != 65:
            raise Failure(f"tone {i} ({hz} Hz) lasts {measured:.2f} ms, trace {length_ms} ms")
        f = frequency(samples, first, end, rate)
        worst_hz = max(worst_hz, abs(f / real_hz(hz) - 1))
        if abs(f / real_hz(hz) - 1) > 0.01:
            raise Failure(f"tone {i} sounds at {f:.2f} Hz, not {hz} Hz")
        if i > 0:
            gap = (first - segments[i - 1][1]) * 1000 / rate
            want = start_ms - (tones[i - 1][0] + tones[i - 1][2])
            worst_gap = max(worst_gap, abs(gap - want))
            if abs(gap - want) > 1:
                raise Failure(f"gap before tone {i} is {gap:.2f} ms, trace {want} ms")
    print(f"sound: 24 tones, lengths within {worst_len:.3f} ms, gaps within {worst_gap:.3f} ms "
          f"of the trace, frequencies within {worst_hz * 100:.3f} %")


if __name__ == "__main__":
    sys.exit(run({"sound": test_sound}))
