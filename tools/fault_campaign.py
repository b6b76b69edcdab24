#!/usr/bin/env python3
"""Saving runs of the real program under faults, for the record file's safety.

  tools/fault_campaign.py BUILD/tarvo [KILLS]

1. Every step of the save made to fail by the system (tools/fault_inject.c:
   open, write, a short write, fsync, ftruncate, close, rename, unlink, with
   several error numbers, at the first few calls), in a writable directory and,
   run as an unprivileged user, in one that takes no new file (the in-place
   rewrite). After each: exit 0 and the new record, or a non-zero exit and the
   old record byte for byte; then a clean run leaves only the new record.
2. KILLS runs (300 by default) killed with SIGKILL at a random moment around
   the save. After each the record file is the old one or the new one, never
   anything else, and the next run leaves only the new record.
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = b"key n\nkey n\nkey 1\nkey n\nkey Enter\nkey 7\nkey 8\nkey 5\nkey 4\nkey 7\nkey 8\n" + b"key n\n" * 3


def old_record():
    # The defaults with 7 games at level 1; a run resets the count and ends with 1.
    b = bytearray(b"\x047854\x07\x00\x06\x00\x06\x00\xf0\x0a\x4e\x0c\x68\x10")
    for _ in range(3):
        b += b"\x0aTARVO     "
    b += b"\x07\x00\x00\x00\x00\x00"
    assert len(b) == 56
    return bytes(b)


def run(tarvo, directory, env=None, user=None):
    cmd = [tarvo, "--headless", "--seed", "5"]
    if user:
        cmd = ["setpriv", "--reuid", user, "--regid", user, "--clear-groups"] + cmd
    return subprocess.run(cmd, input=SCRIPT, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          cwd=directory, env=env)


def contents(path):
    with open(path, "rb") as f:
        return f.read()


def fresh(root, name, locked):
    d = os.path.join(root, name)
    os.mkdir(d)
    with open(os.path.join(d, "tarvo1.hgh"), "wb") as f:
        f.write(old_record())
    if locked:
        os.chmod(os.path.join(d, "tarvo1.hgh"), 0o666)
        os.chmod(d, 0o555)
    else:
        os.chmod(d, 0o777)
    return d


def main():
    tarvo = os.path.abspath(sys.argv[1])
    kills = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    root = tempfile.mkdtemp(prefix="campaign-")
    os.chmod(root, 0o755)
    shim = os.path.join(root, "fault_inject.so")
    subprocess.run(["gcc", "-O1", "-shared", "-fPIC", "-o", shim, os.path.join(HERE, "fault_inject.c"),
                    "-ldl"], check=True)
    os.chmod(shim, 0o755)
    problems = []

    d = fresh(root, "new", False)
    assert run(tarvo, d).returncode == 0
    new = contents(os.path.join(d, "tarvo1.hgh"))
    assert new != old_record() and len(new) == 56

    def settle(d, what, user):
        """A clean run after a fault leaves only the new record."""
        if os.path.isdir(d):
            os.chmod(d, 0o777)
        r = run(tarvo, d)
        names = sorted(os.listdir(d))
        if r.returncode != 0 or names != ["tarvo1.hgh"] or contents(os.path.join(d, "tarvo1.hgh")) != new:
            problems.append(f"{what}: the next run left {names}, exit {r.returncode}")

    # 1. Injected failures.
    user = "nobody" if os.geteuid() == 0 and shutil.which("setpriv") else None
    counts = {"saved": 0, "refused": 0}
    cases = 0
    ops = {"open": [13, 28, 5, 30, 122, 24], "write": [0, 28, 5, 122], "fsync": [5, 28],
           "ftruncate": [5, 28], "close": [5, 28, 122], "rename": [13, 28, 5, 18],
           "unlink": [13, 5]}
    for locked in ([False, True] if user else [False]):
        for op, errnos in ops.items():
            for error in errnos:
                for nth in (1, 2, 3):
                    cases += 1
                    what = f"{'in place' if locked else 'writable'} {op}:{error}:{nth}"
                    d = fresh(root, f"case{cases}", locked)
                    env = dict(os.environ, LD_PRELOAD=shim, TARVO_FAIL=f"{op}:{error}:{nth}")
                    r = run(tarvo, d, env, user if locked else None)
                    record = contents(os.path.join(d, "tarvo1.hgh"))
                    if r.returncode == 0 and record == new:
                        counts["saved"] += 1
                    elif r.returncode != 0 and record == old_record():
                        counts["refused"] += 1
                    else:
                        problems.append(f"{what}: exit {r.returncode}, record "
                                        f"{'old' if record == old_record() else 'new' if record == new else record.hex()}"
                                        f" {r.stderr.decode(errors='replace').strip()}")
                    settle(d, what, user)
    print(f"injected failures: {cases} runs, {counts['saved']} saved the new record, "
          f"{counts['refused']} failed with the old record kept")

    # 2. SIGKILL at random moments.
    rng = random.Random(12)
    d = fresh(root, "timing", False)
    start = time.monotonic()
    for _ in range(20):
        run(tarvo, d)
    length = (time.monotonic() - start) / 20
    outcome = {"old": 0, "new": 0, "leftover": 0}
    for n in range(kills):
        d = fresh(root, f"kill{n}", False)
        p = subprocess.Popen([tarvo, "--headless", "--seed", "5"], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=d)
        p.stdin.write(SCRIPT)
        p.stdin.close()
        time.sleep(rng.uniform(0.3, 1.1) * length)
        p.send_signal(signal.SIGKILL)
        p.wait()
        record = contents(os.path.join(d, "tarvo1.hgh"))
        if record == old_record():
            outcome["old"] += 1
        elif record == new:
            outcome["new"] += 1
        else:
            problems.append(f"kill {n}: torn record {record.hex()}")
        if sorted(os.listdir(d)) != ["tarvo1.hgh"]:
            outcome["leftover"] += 1
        settle(d, f"kill {n}", None)
    print(f"SIGKILL: {kills} runs (a run takes {length * 1000:.1f} ms): {outcome['old']} left the old record, "
          f"{outcome['new']} the new one, {outcome['leftover']} left a temporary file "
          f"that the next run cleaned up")
    for p in problems:
        print("PROBLEM:", p)
    shutil.rmtree(root, ignore_errors=True)
    print(f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
