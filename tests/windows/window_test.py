"""The Windows program's window under Wine and Xvfb, as a new player on
Windows starts it: no HOME, no audio device, a Wine prefix of its own. The
window comes up titled "Tarvo Kels", shows each picture the same program
headless shows for the same keys, and closed (Alt+F4, or the session ending)
ends the run with exit code 0, the records and the window's settings kept in
%APPDATA%\\Tarvo Kels as the headless run keeps its records.

With "box", the data directory named cannot be used: the report comes in a
message box (no console to read it in), and the run ends with exit code 3
once the box is answered.

Usage: window_test.py TARVO.EXE close|session|box SESSION_END.EXE
(session_end.exe, of the Windows test build, ends the session as Windows
does at a logoff.) Exits 77 when the program, Wine or the X tools are not there.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(ROOT / "tests" / "hosts" / "window"))
import window_harness as harness  # noqa: E402

WINE = ROOT / "tools" / "windows" / "wine.sh"
# Sound on, no instructions, level 1, the keys kept: the board waits for Enter.
KEYS = ["y", "n", "1", "n"]


def script(shots):
    lines = []
    for key, shot in zip(KEYS + [None], shots):
        lines.append(f"shot {shot}")
        if key:
            lines.append(f"key {key}")
    return "\n".join(lines) + "\nclose\n"


def titled(proc, env, what):
    """The X window titled Tarvo Kels once it is mapped, asked for again while
    Wine's own windows come and go under the search."""
    give_up = time.monotonic() + harness.GIVE_UP_S
    while True:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tarvo Kels$"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                               env=env).stdout.split()
        if found:
            return found[0]
        if proc.poll() is not None:
            raise harness.Failure(f"tarvo ended ({proc.returncode}) with no {what}")
        if time.monotonic() > give_up:
            raise harness.Failure(f"no {what} titled Tarvo Kels within {harness.GIVE_UP_S} s")
        time.sleep(0.2)


def focus(window, env):
    """Focus given to the window; Wine may map it again just after it was found,
    and a focus asked for in between fails with BadMatch."""
    give_up = time.monotonic() + harness.GIVE_UP_S
    while True:
        try:
            if subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env,
                              stderr=subprocess.DEVNULL, timeout=5).returncode == 0:
                return
        except subprocess.TimeoutExpired:
            pass
        if time.monotonic() > give_up:
            raise harness.Failure(f"the window {window} never took the focus")
        time.sleep(0.2)


def message_box(tarvo, work, env):
    """The report of an unusable data directory in a box; 0 when it holds."""
    (work / "not-a-folder").write_text("a file where the data directory should be")
    err = open(work / "box.err", "w+")
    proc = harness.start([str(WINE), str(tarvo), "--data-dir", "not-a-folder"], cwd=work,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err, env=env)
    box = titled(proc, env, "message box")
    if proc.poll() is not None:
        raise harness.Failure("tarvo ended while its box was up")
    focus(box, env)
    subprocess.run(["xdotool", "key", "--window", box, "Return"], env=env, check=True)
    try:
        code = proc.wait(timeout=harness.GIVE_UP_S)
    except subprocess.TimeoutExpired:
        raise harness.Failure("tarvo did not end once its box was answered")
    err.seek(0)
    said = err.read()
    if code != 3 or "cannot use the data directory" not in said:
        raise harness.Failure(f"exit code {code}, standard error {said!r}")
    print("window (box): the report came in a message box, exit code 3 once answered")
    return 0


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in ("close", "session", "box"):
        print(__doc__)
        return 2
    tarvo, how, session_end = Path(sys.argv[1]).resolve(), sys.argv[2], Path(sys.argv[3])
    missing = [t for t in ("wine", "Xvfb", "xdotool", "import") if not shutil.which(t)]
    if not tarvo.exists() or not session_end.exists() or missing:
        print(f"SKIPPED: no {tarvo} or {session_end}, or missing {' '.join(missing)}")
        return 77
    work = Path(tempfile.mkdtemp(prefix="tarvo-windows-window-"))
    prefix = work / "prefix"
    env = {k: v for k, v in os.environ.items() if k not in ("HOME", "WINEPATH")}
    # No sound device: Wine's sound drivers off.
    env.update(TARVO_WINEPREFIX=str(prefix), WINEDLLOVERRIDES="winealsa.drv,winepulse.drv,wineoss.drv=d")
    try:
        # One display for every run: Wine's desktop, started by the first, keeps the one it found.
        xvfb = harness.Xvfb()
        env["DISPLAY"] = xvfb.display
        if how == "box":
            return message_box(tarvo, work, env)
        # The pictures and the records of the same keys, headless.
        shots = [str(work / f"ref{i}.png") for i in range(len(KEYS) + 1)]
        headless_dir = work / "headless"
        headless_dir.mkdir()
        done = subprocess.run([str(WINE), str(tarvo), "--headless", "--seed", "1"],
                              input=script(shots).encode(), cwd=headless_dir, env=env,
                              stdout=subprocess.DEVNULL, timeout=harness.GIVE_UP_S)
        if done.returncode != 0:
            raise harness.Failure(f"the headless run ended with {done.returncode}")
        refs = [harness.read_png(s) for s in shots]

        err = open(work / "window.err", "w+")
        proc = harness.start([str(WINE), str(tarvo), "--seed", "1", "--mouse", "none"], cwd=work,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                             env=env)
        window = titled(proc, env, "window")

        def xdotool(*args):
            subprocess.run(["xdotool", *args], check=True, env=env, stdout=subprocess.DEVNULL)

        def area():
            out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                 stdout=subprocess.PIPE, text=True, check=True, env=env).stdout
            g = dict(line.split("=") for line in out.split())
            return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

        def wait_for(ref, what):
            give_up = time.monotonic() + harness.GIVE_UP_S
            while True:
                if proc.poll() is not None:
                    raise harness.Failure(f"tarvo ended ({proc.returncode}) before {what}")
                shot = harness.capture(xvfb.display)
                problems = harness.compare(shot, ref, area())
                if not problems:
                    return
                if time.monotonic() > give_up:
                    harness.write_png(str(work / "screen.png"), shot)
                    raise harness.Failure(f"the window never showed {what}: "
                                          f"{harness.summary(problems)}")
                time.sleep(0.2)

        focus(window, env)
        for i, key in enumerate(KEYS):
            wait_for(refs[i], f"picture {i}")
            xdotool("key", "--window", window, key)
        wait_for(refs[-1], "the board after the keys")
        if how == "close":
            xdotool("key", "--window", window, "alt+F4")
        else:
            ended = subprocess.run([str(WINE), str(session_end)], env=env,
                                   timeout=harness.GIVE_UP_S, stdout=subprocess.DEVNULL)
            if ended.returncode != 0:
                raise harness.Failure(f"session_end.exe found no window ({ended.returncode})")
        try:
            code = proc.wait(timeout=harness.GIVE_UP_S)
        except subprocess.TimeoutExpired:
            raise harness.Failure("tarvo did not end when its window was closed")
        err.seek(0)
        if code != 0:
            raise harness.Failure(f"exit code {code}; standard error: {err.read()!r}")
        data = next(prefix.glob("drive_c/users/*/AppData/Roaming"), None)
        kept = data / "Tarvo Kels" if data else None
        if not kept or not (kept / "tarvo1.hgh").exists():
            raise harness.Failure("no tarvo1.hgh in %APPDATA%\\Tarvo Kels")
        if (kept / "tarvo1.hgh").read_bytes() != (headless_dir / "tarvo1.hgh").read_bytes():
            raise harness.Failure("the window kept other records than the headless run")
        # Ended where it stood, the run keeps the records but not the window's size.
        if how == "close" and not (kept / "window.conf").exists():
            raise harness.Failure("no window.conf beside the records")
    except harness.Failure as failure:
        print(f"FAILED: {failure} (files in {work})")
        return 1
    finally:
        for started in reversed(harness.STARTED):
            if started.poll() is None:
                started.kill()
                started.wait()
        subprocess.run(["wineserver", "-k"], env=dict(env, WINEPREFIX=str(prefix)),
                       stderr=subprocess.DEVNULL)
    shutil.rmtree(work, ignore_errors=True)
    print(f"window ({how}): opened, took {len(KEYS)} keys, ended 0 with its records kept")
    return 0


if __name__ == "__main__":
    sys.exit(main())
