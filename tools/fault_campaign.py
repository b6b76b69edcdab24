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
3. PAIRS racing pairs (300 by default): two copies started together on one
   record file, each taking a record (saved at the name entry and again at
   its end), at two levels or at one, half of them on a slow disk (each write
   and rename of the record file 2 ms longer). After each: both exit 0, the
   file is 56 bytes holding every record won (at one level the longer), and
   only the record file is left.

  tools/fault_campaign.py BUILD/tarvo [KILLS [PAIRS]]
"""
import os
import random
import struct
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


def low_record():
    """Every level's best 1 by TARVO: a few rounds break it."""
    def text(s, field):
        return bytes([len(s)]) + s.encode() + bytes(field - len(s))
    b = text("7854", 4) + struct.pack("<3h3H", 1, 1, 1, 100, 100, 100)
    b += b"".join(text("TARVO", 10) for _ in range(3)) + bytes(6)
    return b


def levels_of(record):
    return [(struct.unpack("<h", record[5 + 2 * k:7 + 2 * k])[0],
             record[18 + 11 * k:18 + 11 * k + record[17 + 11 * k]].decode("latin-1"))
            for k in range(3)]


def record_script(tarvo, root, level, rounds, name, seed):
    """The commands of a run that wins `rounds` rounds at `level`, misses the
    next, types `name` and quits, found by playing it once from its trace."""
    d = os.path.join(root, f"script-{level}-{rounds}-{seed}")
    os.mkdir(d)
    with open(os.path.join(d, "tarvo1.hgh"), "wb") as f:
        f.write(low_record())
    p = subprocess.Popen([tarvo, "--headless", "--seed", str(seed)], cwd=d, stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
    sent, events, round_, typed = [], [], 0, False
    digits = {1: "7", 4: "8", 2: "5", 3: "4"}

    def send(*lines):
        for line in lines:
            sent.append(line)
            p.stdin.write(line + "\n")
        p.stdin.flush()
    for line in p.stdout:
        event = line.rstrip("\n").partition(" ")[2]
        events.append(event)
        if not event.startswith("wait "):
            continue
        shown = " | ".join(e.split('"', 1)[1] for e in events if e.startswith("text "))
        lit = [int(e.split()[1]) for e in events
               if e.startswith("palette ") and e.split()[1] in "1234" and e.split()[2] == "15"]
        events = []
        if "Play Again" in shown:
            send("key n")
            p.stdin.close()
        elif "Enter name" in shown:
            send("text " + name, "key Enter")
            typed = True
        elif "Sound [Y/N]" in shown or "Instructions" in shown or "Keys" in shown:
            send("key n")
        elif "Play Level" in shown:
            send(f"key {level}")
        elif "Press Enter To Begin" in shown:
            send("key Enter")
        elif typed:
            pass  # the letters read, the Enter sent already comes now
        else:
            round_ += 1
            sequence = lit[-round_:]
            if round_ > rounds:
                sequence[-1] = sequence[-1] % 4 + 1
            send("text " + "".join(digits[c] for c in sequence))
    assert p.wait() == 0 and levels_of(contents(os.path.join(d, "tarvo1.hgh")))[level - 1] == (rounds, name)
    return ("\n".join(sent) + "\n").encode()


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
    pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 300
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
    # 3. Racing pairs.
    plays = {"A1": (1, 3, "ALICE", 11), "B2": (2, 4, "BOBBY", 12), "S1": (1, 2, "SHORT", 13),
             "L1": (1, 4, "LONGER", 14)}
    scripts = {k: record_script(tarvo, root, *v) for k, v in plays.items()}
    race = {"pairs": 0, "lost": 0, "torn": 0, "false failures": 0, "false successes": 0,
            "leftover": 0}
    for n in range(pairs):
        a, b = [("A1", "B2"), ("B2", "A1"), ("S1", "L1"), ("L1", "S1")][n % 4]
        slow = n % 2 == 1
        d = os.path.join(root, f"pair{n}")
        os.mkdir(d)
        path = os.path.join(d, "tarvo1.hgh")
        with open(path, "wb") as f:
            f.write(low_record())
        env = dict(os.environ, LD_PRELOAD=shim, TARVO_SLOW_US="2000") if slow else None
        copies = [subprocess.Popen([tarvo, "--headless", "--seed", str(plays[k][3])], cwd=d,
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, env=env) for k in (a, b)]
        for c, k in zip(copies, (a, b)):
            c.stdin.write(scripts[k])
            c.stdin.close()
        codes = [c.wait() for c in copies]
        errors = [c.stderr.read().decode(errors="replace").strip() for c in copies]
        race["pairs"] += 1
        record = contents(path)
        if len(record) != 56:
            race["torn"] += 1
            problems.append(f"pair {n}: a record file of {len(record)} bytes")
            continue
        held = levels_of(record)
        want = {(plays[k][0], plays[k][1], plays[k][2]) for k in (a, b)}
        if {a, b} == {"S1", "L1"}:
            want = {(1, 4, "LONGER")}
        for level, best, name in want:
            if held[level - 1] != (best, name):
                race["lost"] += 1
                problems.append(f"pair {n} ({a} {b}{' slow' if slow else ''}): level {level} "
                                f"holds {held[level - 1]}, not ({best}, {name!r})")
        for code, k, error in zip(codes, (a, b), errors):
            if code != 0:
                race["false failures"] += 1
                problems.append(f"pair {n}: copy {k} reported a failure ({code}): {error}")
            elif (plays[k][0], plays[k][1], plays[k][2]) in want and \
                    held[plays[k][0] - 1] != (plays[k][1], plays[k][2]):
                race["false successes"] += 1
        if sorted(os.listdir(d)) != ["tarvo1.hgh"]:
            race["leftover"] += 1
            problems.append(f"pair {n}: left {sorted(os.listdir(d))}")
    print(f"racing pairs: {race['pairs']} pairs of copies saving at once (half on a slow disk): "
          f"{race['lost']} records lost, {race['torn']} torn, {race['false failures']} false "
          f"failure reports, {race['false successes']} false success reports, "
          f"{race['leftover']} left other files")
    for p in problems:
        print("PROBLEM:", p)
    shutil.rmtree(root, ignore_errors=True)
    print(f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
