#!/usr/bin/env python3
"""Saving runs of the real program under faults, for the record file's safety.

  tools/fault_campaign.py [--short] [--self-check] [--jobs N] [--kills N]
                          [--pairs N] [--closed-pairs N] BUILD/tarvo

Each run plays a whole session from its trace, as a player would, on a record
file holding other records at every level and other keys: it changes the keys,
takes a record at each level in turn, plays one game more and quits, so that
it saves five times (the keys, three names, the end). The states the file goes
through are known from the records alone; tools/fault_inject.c, preloaded,
tells which call it made fail and what the file held after each save.

1. Injected failures: every watched call of the save (open, read, write,
   fsync, ftruncate, close, rename, and unlink after another failure), with
   several error numbers, in a writable directory, in one that takes no new
   file (the in-place rewrite) and in one that cannot be listed (mode 0333,
   locked through a lock file); the last two played as an unprivileged user
   (nobody, in its own group) when run as root, since root ignores modes.
   A save that reports success has put its whole record in the file's place,
   synced; one that reports failure left the file as it was or, in place,
   said that it may be damaged; every save after it takes again what was won,
   so no record is lost; the next run leaves only the record file (and the
   lock file).
2. Kills: SIGKILL before and after every watched call, and at random moments
   of a run. The file is then what the last finished save wrote, or what the
   save in progress was writing, never anything else.
3. Another copy's save between this run's load and its first save: merged,
   the other copy's record kept.
4. Racing pairs: two copies started together on one record file, each taking
   a record, at two levels or at one, half on a slow disk; then pairs in a
   directory that cannot be read (mode 0333). The file keeps every record won
   (at one level the longer) and every record it held before.

The figures at the end: cases run, failures injected and seen to happen,
kills, records lost, false successes (a save that reported nothing wrong and
did not write its record), saves put in place unsynced, temporary files left.
A case whose failure did not happen, or whose run never started the game, is
an error of the campaign, not a pass. Exit status 0 only when every check held
and the campaign ran as it says.

--short: a few of each, for the test suite. --self-check: the campaign against
a save broken on purpose (TARVO_BREAK=merge, the save's read of the file finds
none; TARVO_BREAK=fsync, nothing synced), each of which it must fail, then
against the real save, which it must pass.
"""
import argparse
import collections
import concurrent.futures
import grp
import os
import pwd
import random
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GIVE_UP_S = 120  # only ends a run that is stuck; no check depends on it
POINTS = {1: 100, 2: 150, 3: 200}
COLOUR_AT = (1, 4, 2, 3)  # the square each of the four keys lights
KEPT, DAMAGED = "kept", "damaged"
# What a data directory may hold between runs: the record file and, where the
# directory cannot be read, the lock file that keeps its inode across saves.
LASTING = {"tarvo1.hgh", "tarvo1.hgh.lock"}

Record = collections.namedtuple("Record", "keys levels games")


def counted(s, field):
    return bytes([len(s)]) + s.encode("latin-1") + bytes(field - len(s))


def encode(r):
    b = counted(r.keys, 4) + struct.pack("<3h", *(best for best, _, _ in r.levels))
    b += struct.pack("<3H", *(high for _, high, _ in r.levels))
    b += b"".join(counted(name, 10) for _, _, name in r.levels) + struct.pack("<3h", *r.games)
    assert len(b) == 56
    return b


def decode(b):
    if b is None or len(b) != 56:
        return None
    bests, highs = struct.unpack("<3h", b[5:11]), struct.unpack("<3H", b[11:17])
    names = [b[18 + 11 * k:18 + 11 * k + min(b[17 + 11 * k], 10)].decode("latin-1")
             for k in range(3)]
    return Record(b[1:1 + min(b[0], 4)].decode("latin-1"), tuple(zip(bests, highs, names)),
                  struct.unpack("<3h", b[50:56]))


def fields(r):
    """What a player would miss: the keys and each level's record."""
    return (("keys", r.keys),) + tuple((f"level {k + 1}", r.levels[k]) for k in range(3))


def lost_fields(want, got):
    """The fields of want that got does not hold."""
    if want is None:
        return []
    if got is None:
        return [name for name, _ in fields(want)]
    return [name for (name, w), (_, g) in zip(fields(want), fields(got)) if w != g]


def won(level, rounds, name):
    """The record of a game won for `rounds` rounds at level."""
    return rounds, POINTS[level] * rounds * (rounds + 1) // 2, name


def with_level(r, level, record):
    levels = list(r.levels)
    levels[level - 1] = record
    return r._replace(levels=tuple(levels))


def show(b):
    r = decode(b)
    if r is None:
        return f"{len(b) if b is not None else 'no'} bytes"
    levels = " ".join(f"{best}/{high}/{name}" for best, high, name in r.levels)
    return f"keys {r.keys} {levels} games {'/'.join(map(str, r.games))}"


# The record file every session starts from: nothing in it is a default or
# what the session writes.
OLD = Record("ASDF", ((8, 3456, "OLDONE"), (7, 4321, "OLDTWO"), (7, 5678, "OLDTHREE")), (17, 23, 5))
NEW_KEYS = "HJKL"
# (level, rounds won, name): each beats the file's best and the default one too,
# so that a run whose load failed plays the same session.
SESSION = ((1, 9, "NEWONE"), (2, 8, "NEWTWO"), (3, 8, "NEWTHREE"), (1, 0, ""))
# Another copy's save, between the load and the first save: level 3 beyond reach.
FOREIGN = with_level(OLD, 3, (20, 9999, "OTHER"))
# The racing pairs' file: low records, a few rounds break them.
PAIR_START = Record("ZXCV", ((1, 111, "LOWONE"), (1, 222, "LOWTWO"), (1, 333, "LOWTHREE")),
                    (0, 0, 0))
PLAYS = {"A1": (1, 3, "ALICE", 11), "B2": (2, 4, "BOBBY", 12), "S1": (1, 2, "SHORT", 13),
         "L1": (1, 4, "LONGER", 14)}
PAIRINGS = (("A1", "B2"), ("B2", "A1"), ("S1", "L1"), ("L1", "S1"))


def session_states(start, keys, games):
    """What the file holds after each save of a session, from start."""
    state, states, played = start, [], [0, 0, 0]
    if keys and keys != start.keys:
        state = state._replace(keys=keys, games=(0, 0, 0))
        states.append(state)
    for level, rounds, name in games:
        played[level - 1] += 1
        if rounds > state.levels[level - 1][0]:
            state = with_level(state, level, won(level, rounds, name))._replace(games=tuple(played))
            states.append(state)
    states.append(state._replace(games=tuple(played)))
    return states


ERRNOS = {"open": (13, 2, 28, 5, 30, 122, 24), "read": (5, 0), "write": (28, 0, 5, 122),
          "fsync": (5, 28), "ftruncate": (5, 28), "close": (5, 28, 122),
          "rename": (13, 18, 28, 5, 1)}


class CampaignError(Exception):
    pass


def texts(events):
    return " | ".join(e.split('"', 1)[1].rstrip('"') for e in events if e.startswith("text "))


def key_letters(events):
    """The letters the key window draws, one for each square in turn."""
    letters = []
    for e in events:
        parts = e.split(" ", 6)
        if parts[0] == "text" and len(parts) == 7 and parts[3:5] == ["1", "4"]:
            letters.append(parts[6][1:-1])
    return letters


class Session:
    """One tarvo --headless played step by step from its trace: sound and
    instructions off, the keys changed to new_keys (when given) at the first
    chance, then each of games (level, rounds won, name) in turn, answering
    each wait with one command and the line `wait`."""

    def __init__(self, campaign, directory, games, keys, new_keys=None, env=None, user=False,
                 seed=5, on_wait=None):
        self.games, self.keys, self.new_keys = list(games), keys, new_keys
        self.on_wait = on_wait
        self.game, self.round, self.step = 0, 0, None
        self.saves = 0  # saves asked for so far
        self.reports = []  # (save, line) for each save reported as failed
        self.sent, self.waits, self.stderr, self.stderr_lines = [], 0, b"", []
        self.done = False
        command = [campaign.tarvo, "--headless", "--seed", str(seed)]
        self.proc = subprocess.Popen(campaign.as_user(command) if user else command, cwd=directory,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env)
        self.stuck = False
        self.watchdog = threading.Timer(GIVE_UP_S, self.give_up)
        self.watchdog.start()

    def give_up(self):
        self.stuck = True
        self.proc.kill()

    def send(self, line):
        self.sent += [line, "wait"]
        try:
            self.proc.stdin.write(line.encode() + b"\nwait\n")
            self.proc.stdin.flush()
        except BrokenPipeError:
            pass

    def drain(self):
        while select.select([self.proc.stderr], [], [], 0)[0]:
            chunk = os.read(self.proc.stderr.fileno(), 65536)
            if not chunk:
                break
            self.take(chunk)

    def take(self, chunk):
        self.stderr += chunk
        *lines, rest = self.stderr.split(b"\n")
        for line in lines:
            said = line.decode(errors="replace")
            self.stderr_lines.append(said)
            if "the records were not saved" in said:
                self.reports.append((self.saves, DAMAGED if "may be damaged" in said else KEPT))
        self.stderr = rest

    def play(self):
        events = []
        try:
            for line in self.proc.stdout:
                event = line.decode("latin-1").rstrip("\n").partition(" ")[2]
                if not event.startswith("wait "):
                    events.append(event)
                    continue
                self.waits += 1
                self.drain()
                if self.on_wait:
                    self.on_wait(self, texts(events))
                self.answer(events)
                events = []
        finally:
            try:
                self.proc.stdin.close()
            except BrokenPipeError:
                pass
            self.code = self.proc.wait()
            self.watchdog.cancel()
            self.take(self.proc.stderr.read() + b"\n")
        return self

    def answer(self, events):
        t = texts(events)
        if "Please Read Window" in t:
            return self.send("key Enter")
        if self.done:
            raise CampaignError(f"a wait after the session ended: {t or events[-3:]}")
        if self.step == "name":
            self.step = None
            self.saves += 1
            return self.send("key Enter")
        if self.step == "keys":
            self.step = None
            self.saves += self.keys != self.shown_keys
            return self.send("key Enter")
        level, rounds, name = self.games[self.game]
        if "Enter name / initials" in t:
            self.step = "name"
            return self.send("text " + (name or "SURPRISE"))
        if "Redefine Keys" in t:
            change = self.new_keys and self.keys != self.new_keys
            return self.send("key " + ("y" if change else "n"))
        if "press enter to continue" in t:
            return self.send("key Enter")
        letters = key_letters(events)
        if len(letters) == 4 and "Press Enter To Begin" not in t:
            self.shown_keys, self.keys, self.step = "".join(letters), self.new_keys, "keys"
            pairs = "".join(old + new for old, new in zip(self.shown_keys, self.new_keys))
            return self.send("text " + pairs)
        if "Play Again" in t:
            self.game += 1
            if self.game < len(self.games):
                return self.send("key y")
            self.done = True
            self.saves += 1
            return self.send("key n")
        for question, reply in (("Sound [Y/N]", "n"), ("Instructions", "n"), ("Reset Keys", "n"),
                                ("Play Level", str(level)), ("Repeat", "n")):
            if question in t:
                return self.send("key " + reply)
        if "Press Enter To Begin" in t:
            self.round = 0
            return self.send("key Enter")
        lit = [int(e.split()[1]) for e in events
               if e.startswith("palette ") and e.split()[1] in "1234" and e.split()[2] == "15"]
        if not lit:
            raise CampaignError(f"an unexpected wait: {t or events[-3:]}")
        self.round += 1
        sequence = lit[-self.round:]
        if self.round > rounds:
            sequence = sequence[:-1] + [sequence[-1] % 4 + 1]
        self.send("text " + "".join(self.keys[COLOUR_AT.index(c)] for c in sequence))

    def told(self):
        return " / ".join(line for line in self.stderr_lines if line)


def read_states(path):
    """(synced, bytes) for each time the record file took new bytes, from the injector's log."""
    states = []
    if os.path.exists(path):
        for line in open(path):
            parts = line.split()
            if parts and parts[0] == "state":
                b = b"" if parts[2] == "-" else bytes.fromhex(parts[2])
                states.append((parts[1] == "synced", b))
    return states


def read_calls(path):
    counts = collections.Counter()
    for line in open(path):
        parts = line.split()
        if parts and parts[0] == "call":
            counts[parts[1]] = max(counts[parts[1]], int(parts[2]))
    return counts


def entries(d):
    """The names in d, even where its mode keeps its owner from listing it."""
    try:
        return sorted(os.listdir(d))
    except PermissionError:
        mode = os.stat(d).st_mode & 0o7777
        os.chmod(d, mode | 0o500)
        try:
            return sorted(os.listdir(d))
        finally:
            os.chmod(d, mode)


def remove(root):
    """root and all in it, whatever modes the cases left."""
    for d, subdirs, _ in os.walk(root):
        for sub in subdirs:
            try:
                os.chmod(os.path.join(d, sub), 0o755)
            except OSError:
                pass
    shutil.rmtree(root, ignore_errors=True)


def contents(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


class Outcome:
    """What one case found."""

    def __init__(self, what):
        self.what = what
        self.problems, self.errors = [], []
        self.lost = self.false_successes = self.unsynced = 0
        self.injected = self.fired = self.kills = self.killed = self.leftovers = 0
        self.tally = collections.Counter()

    def problem(self, text):
        self.problems.append(f"{self.what}: {text}")

    def error(self, text):
        self.errors.append(f"{self.what}: {text}")


class Campaign:
    def __init__(self, tarvo, root, broken=None, jobs=2):
        self.root, self.broken, self.jobs = root, broken, jobs
        # A copy every user may run, wherever the build is.
        self.tarvo = os.path.join(root, "tarvo")
        shutil.copy(tarvo, self.tarvo)
        os.chmod(self.tarvo, 0o755)
        self.shim = os.path.join(root, "fault_inject.so")
        subprocess.run(["gcc", "-O1", "-shared", "-fPIC", "-o", self.shim,
                        os.path.join(HERE, "fault_inject.c"), "-ldl"], check=True)
        os.chmod(self.shim, 0o755)
        self.logs = os.path.join(root, "logs")
        os.mkdir(self.logs)
        os.chmod(self.logs, 0o777)
        self.serial = 0
        self.lock = threading.Lock()
        self.user = self.unprivileged()

    def unprivileged(self):
        """As root, a user whom mode bits stop: nobody, in the group the system gives it."""
        if os.geteuid() != 0:
            return None
        who = pwd.getpwnam("nobody")
        group = grp.getgrgid(who.pw_gid).gr_name
        self.user_args = ["setpriv", f"--reuid={who.pw_uid}", f"--regid={who.pw_gid}",
                          "--clear-groups"]
        r = subprocess.run(self.user_args + ["id", "-un"], capture_output=True, text=True)
        if r.returncode != 0 or r.stdout.strip() != "nobody":
            raise CampaignError(f"cannot run as nobody:{group}: {r.stderr.strip()}")
        return f"nobody:{group}"

    def as_user(self, command):
        return self.user_args + command if self.user else command

    def name(self, prefix):
        with self.lock:
            self.serial += 1
            return f"{prefix}{self.serial}"

    def directory(self, prefix, start, mode):
        """A fresh directory holding start: writable, taking no new file ("in place"),
        or one that cannot be read ("closed")."""
        d = os.path.join(self.root, self.name(prefix))
        os.mkdir(d)
        path = os.path.join(d, "tarvo1.hgh")
        with open(path, "wb") as f:
            f.write(encode(start))
        os.chmod(path, 0o666)
        os.chmod(d, {"writable": 0o777, "in place": 0o555, "closed": 0o333}[mode])
        return d

    def log_files(self):
        n = self.name("")
        return os.path.join(self.logs, f"log{n}"), os.path.join(self.logs, f"report{n}")

    def env(self, log=None, report=None, fail=None, slow=None):
        # A sanitized build takes the injector after its own runtime and keeps its leaks to itself.
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0",
                                      "verify_asan_link_order=0"]))
        env = dict(os.environ, LD_PRELOAD=self.shim, ASAN_OPTIONS=asan)
        for variable in ("TARVO_FAIL", "TARVO_FAULT_LOG", "TARVO_FAULT_REPORT", "TARVO_SLOW_US",
                         "TARVO_BREAK"):
            env.pop(variable, None)
        for variable, value in (("TARVO_FAULT_LOG", log), ("TARVO_FAULT_REPORT", report),
                                ("TARVO_FAIL", fail), ("TARVO_SLOW_US", slow),
                                ("TARVO_BREAK", self.broken)):
            if value is not None:
                env[variable] = str(value)
        return env

    def fired(self, report):
        if not os.path.exists(report):
            return []
        return [line.split()[1:] for line in open(report) if line.startswith("fired ")]

    def session(self, directory, mode, fail=None, start=OLD, on_wait=None):
        log, report = self.log_files()
        s = Session(self, directory, SESSION, start.keys, NEW_KEYS,
                    self.env(log=log, report=report, fail=fail), user=mode != "writable",
                    on_wait=on_wait).play()
        return s, read_states(log), report, log

    def started(self, out, s):
        if s.stuck:
            out.error(f"the run was stuck and ended after {GIVE_UP_S} s: {s.told()}")
            return False
        if s.waits == 0:
            out.error(f"the game never started (exit {s.code}): {s.told()}")
            return False
        return True

    def settle(self, out, d, mode):
        """A run that ends at its first question leaves only the record file, its records kept."""
        before = decode(contents(os.path.join(d, "tarvo1.hgh")))
        command = [self.tarvo, "--headless", "--seed", "1"]
        r = subprocess.run(self.as_user(command) if mode != "writable" else command,
                           input=b"", capture_output=True, cwd=d, env=self.env(),
                           timeout=GIVE_UP_S)
        if b" wait " not in r.stdout:
            out.error(f"the next run never started the game (exit {r.returncode}): "
                      f"{r.stderr.decode(errors='replace').strip()}")
            return
        names = entries(d)
        after = decode(contents(os.path.join(d, "tarvo1.hgh")))
        lost = lost_fields(before, after)
        out.leftovers += not set(names) <= LASTING
        if r.returncode != 0 or not set(names) <= LASTING or lost:
            out.lost += len(lost)
            out.problem(f"the next run: exit {r.returncode}, left {names}, lost "
                        f"{lost or 'nothing'}: {r.stderr.decode(errors='replace').strip()}")

    # 1. Injected failures, and 3. another copy's save.
    def check_session(self, out, s, logged, path, start, states):
        """A finished session: each save that did not report failure wrote its state,
        synced; the file is what the last one wrote; nothing won is missing."""
        failed = dict(s.reports)
        if s.saves != len(states):
            out.problem(f"the session saved {s.saves} times, not {len(states)}: {s.told()}")
        want = [(i, state) for i, state in enumerate(states, 1) if failed.get(i) != KEPT]
        got = [b for _, b in logged]
        if got != [encode(state) for _, state in want]:
            out.problem("the saves wrote " + (" | ".join(show(b) for b in got) or "nothing") +
                        ", not " + " | ".join(show(encode(st)) for _, st in want))
        for i, state in want:
            if i not in failed and encode(state) not in got:
                out.false_successes += 1
                out.problem(f"save {i} reported nothing wrong and did not write "
                            f"{show(encode(state))}")
        for (i, _), (synced, b) in zip(want, logged):
            if i not in failed and not synced:
                out.unsynced += 1
                out.problem(f"save {i} put {show(b)} at the record's name before it was on "
                            f"the disk")
        final = contents(path)
        if final != (got[-1] if got else encode(start)):
            out.problem(f"the file holds {show(final)}, not what its last save wrote")
        lost = lost_fields(states[-1], decode(final))
        if lost:
            out.lost += len(lost)
            out.problem(f"lost {', '.join(lost)}: the file holds {show(final)}")
        end_failed = len(states) in failed
        if (s.code != 0) != end_failed:
            out.problem(f"exit {s.code} with {'a' if end_failed else 'no'} failure told at the "
                        f"end: {s.told()}")
        if s.code == 0:
            out.tally["saved"] += 1
        else:
            said = "as it was" if failed.get(len(states)) == KEPT else "said damaged"
            out.tally[f"failed, the file {said}"] += 1
        if s.reports and s.code == 0:
            out.tally["a save before the end failed, the next kept it all"] += 1

    def faulty_session(self, prefix, mode, fail):
        """A session under fail: its outcome, directory, session (None when it was
        stuck), the states its saves wrote and what the injector did."""
        out = Outcome(f"{mode} {fail}")
        d = self.directory(prefix, OLD, mode)
        s, logged, report, _ = self.session(d, mode, fail)
        if s.stuck:
            self.started(out, s)
            s = None
        return out, d, s, logged, self.fired(report)

    def fault_case(self, mode, fail):
        out, d, s, logged, fired = self.faulty_session("case", mode, fail)
        if s is None:
            return out
        asked = [fault.split(":") for fault in fail.split(",")]
        out.injected, out.fired = len(asked), sum(1 for a in asked if a in fired)
        if out.fired != out.injected:
            out.error(f"the failure never happened (exit {s.code}, the injector saw "
                      f"{fired or 'nothing'}): {s.told()}")
            return out
        if s.waits == 0 and s.code == 3 and "cannot use the data directory" in s.told():
            # The check at the start failed: nothing is played, nothing written.
            if contents(os.path.join(d, "tarvo1.hgh")) != encode(OLD) or logged:
                out.problem(f"refused at the start, yet the file holds "
                            f"{show(contents(os.path.join(d, 'tarvo1.hgh')))}")
            out.tally["refused at the start, the file as it was"] += 1
            return out
        if not self.started(out, s):
            return out
        self.check_session(out, s, logged, os.path.join(d, "tarvo1.hgh"), OLD,
                           session_states(OLD, NEW_KEYS, SESSION))
        self.settle(out, d, mode)
        return out

    def foreign_case(self, mode):
        out = Outcome(f"{mode}: another copy's save")
        d = self.directory("foreign", OLD, mode)
        path = os.path.join(d, "tarvo1.hgh")

        def other_copy_saves(session, shown):
            if "Play Level" in shown and session.game == 0:
                if mode != "in place":
                    with open(path + ".other", "wb") as f:
                        f.write(encode(FOREIGN))
                    os.chmod(path + ".other", 0o666)
                    os.replace(path + ".other", path)
                else:
                    with open(path, "r+b") as f:
                        f.write(encode(FOREIGN))
        s, logged, _, _ = self.session(d, mode, on_wait=other_copy_saves)
        if self.started(out, s):
            self.check_session(out, s, logged, path, FOREIGN,
                               session_states(FOREIGN, NEW_KEYS, SESSION))
            self.settle(out, d, mode)
        return out

    # 2. Kills.
    def check_killed(self, out, logged, path, start, states):
        got = [b for _, b in logged]
        if got != [encode(st) for st in states[:len(got)]]:
            out.problem("the saves wrote " + " | ".join(show(b) for b in got))
        for synced, b in logged:
            if not synced:
                out.unsynced += 1
                out.problem(f"{show(b)} was put at the record's name before it was on the disk")
        last = got[-1] if got else encode(start)
        following = encode(states[len(got)]) if len(got) < len(states) else last
        final = contents(path)
        if final not in (last, following):
            lost = lost_fields(decode(last), decode(final)) or ["the record file"]
            out.lost += len(lost)
            out.problem(f"the file holds {show(final)}, neither the last save's {show(last)} nor "
                        f"the next one's")
        names = [encode(start)] + [encode(st) for st in states]
        out.tally[f"left state {names.index(final)}" if final in names else "torn"] += 1
        if not set(entries(os.path.dirname(path))) <= LASTING:
            out.tally["left a temporary file"] += 1

    def kill_case(self, mode, fail):
        out, d, s, logged, fired = self.faulty_session("kill", mode, fail)
        if s is None:
            return out
        out.kills = 1
        out.killed = int(fail.split(":") in fired)
        if not out.killed or s.code != -9:
            out.error(f"the kill never happened (exit {s.code}, the injector saw "
                      f"{fired or 'nothing'})")
            return out
        self.check_killed(out, logged, os.path.join(d, "tarvo1.hgh"), OLD,
                          session_states(OLD, NEW_KEYS, SESSION))
        self.settle(out, d, mode)
        return out

    def random_kill(self, script, moment):
        out = Outcome(f"killed after {moment * 1000:.1f} ms")
        d = self.directory("rkill", OLD, "writable")
        log, _ = self.log_files()
        p = subprocess.Popen([self.tarvo, "--headless", "--seed", "5"], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=d,
                             env=self.env(log=log))
        p.stdin.write(script)
        p.stdin.close()
        time.sleep(moment)
        p.kill()
        p.wait()
        out.kills = 1
        out.killed = int(p.returncode == -9)
        if not out.killed:
            out.tally["ended before the kill"] += 1
        elif not os.path.exists(log):
            out.tally["killed before the game began"] += 1
        self.check_killed(out, read_states(log), os.path.join(d, "tarvo1.hgh"), OLD,
                          session_states(OLD, NEW_KEYS, SESSION))
        self.settle(out, d, "writable")
        return out

    # 4. Racing pairs.
    def pair_script(self, key):
        level, rounds, name, seed = PLAYS[key]
        d = self.directory("script", PAIR_START, "writable")
        s = Session(self, d, [(level, rounds, name)], PAIR_START.keys, env=self.env(),
                    seed=seed).play()
        held = decode(contents(os.path.join(d, "tarvo1.hgh")))
        if s.code != 0 or held is None or held.levels[level - 1] != won(level, rounds, name):
            raise CampaignError(f"the script of {key} did not take its record: exit {s.code}, "
                                f"{held}: {s.told()}")
        return ("\n".join(s.sent) + "\n").encode()

    def pair(self, scripts, n, mode):
        a, b = PAIRINGS[n % 4]
        slow = n % 2 == 1
        out = Outcome(f"pair {n} {mode} ({a} {b}{' slow' if slow else ''})")
        d = self.directory("pair", PAIR_START, mode)
        path = os.path.join(d, "tarvo1.hgh")
        logs = [self.log_files() for _ in (a, b)]
        copies = []
        for k, (log, trace) in zip((a, b), logs):
            command = [self.tarvo, "--headless", "--seed", str(PLAYS[k][3])]
            # Files, not pipes: a full pipe would hold one copy back until the other ended.
            with open(trace, "wb") as to, open(trace + ".err", "wb") as errors:
                copies.append(subprocess.Popen(
                    self.as_user(command) if mode == "closed" else command, cwd=d,
                    stdin=subprocess.PIPE, stdout=to, stderr=errors,
                    env=self.env(log=log, slow=2000 if slow else None)))
        for c, k in zip(copies, (a, b)):
            c.stdin.write(scripts[k])
            c.stdin.close()
        codes = []
        for c in copies:
            try:
                codes.append(c.wait(timeout=GIVE_UP_S))
            except subprocess.TimeoutExpired:
                c.kill()
                codes.append(c.wait())
                out.error(f"a copy was stuck and ended after {GIVE_UP_S} s")
        traces = [contents(trace) or b"" for _, trace in logs]
        errors = [(contents(trace + ".err") or b"").decode(errors="replace").strip()
                  for _, trace in logs]
        logs = [log for log, _ in logs]
        for trace, code, k, error in zip(traces, codes, (a, b), errors):
            if b" wait " not in trace:
                out.error(f"copy {k} never started the game (exit {code}): {error}")
        if out.errors:
            return out
        want = PAIR_START
        for k in (a, b):
            level, rounds, name, _ = PLAYS[k]
            if rounds > want.levels[level - 1][0]:
                want = with_level(want, level, won(level, rounds, name))
        held = decode(contents(path))
        lost = lost_fields(want, held)
        if lost:
            out.lost += len(lost)
            out.problem(f"lost {', '.join(lost)}: the file holds {show(contents(path))}")
        for code, k, error in zip(codes, (a, b), errors):
            level, rounds, name, _ = PLAYS[k]
            if code != 0:
                out.tally["false failure reports"] += 1
                out.problem(f"copy {k} reported a failure ({code}): {error}")
            elif want.levels[level - 1] == won(level, rounds, name) and \
                    (held is None or held.levels[level - 1] != want.levels[level - 1]):
                out.false_successes += 1
        for log in logs:
            for synced, b in read_states(log):
                if not synced:
                    out.unsynced += 1
                    out.problem(f"{show(b)} was put at the record's name before it was on the disk")
        if not set(entries(d)) <= LASTING:
            out.leftovers += 1
            out.problem(f"left {entries(d)}")
        out.tally["pairs"] += 1
        return out

    def reference(self, mode):
        """A session without faults: the calls each save makes, and what it sent."""
        out = Outcome(f"{mode}: the session without faults")
        d = self.directory("clean", OLD, mode)
        s, logged, _, log = self.session(d, mode)
        if not self.started(out, s):
            raise CampaignError(" ".join(out.errors))
        self.check_session(out, s, logged, os.path.join(d, "tarvo1.hgh"), OLD,
                           session_states(OLD, NEW_KEYS, SESSION))
        return out, read_calls(log), ("\n".join(s.sent) + "\n").encode()


def pick(n, short):
    """Which of n calls: all, or the first, one in the middle and the last."""
    if n == 0:
        return []
    return sorted({1, (n + 1) // 2, n}) if short else list(range(1, n + 1))


def cases(counts, mode, short):
    faults = []
    for op, errnos in ERRNOS.items():
        for error in errnos[:2 if op == "open" else 1] if short else errnos:
            faults += [f"{op}:{error}:{n}" for n in pick(counts[op], short)]
    if counts["rename"]:
        # The temporary file cannot be removed after the save failed; the next save removes it.
        for n in pick(counts["rename"], True):
            faults += [f"rename:5:{n},unlink:13:1"] + ([] if short else [f"write:5:{n},unlink:5:1"])
    kills = []
    for op in ERRNOS:
        for n in pick(counts[op], short):
            kills += [f"{op}:kill:{n}", f"{op}:killafter:{n}"]
    return faults, kills


def campaign(tarvo, options, broken=None):
    root = tempfile.mkdtemp(prefix="campaign-")
    os.chmod(root, 0o755)
    try:
        return run_campaign(Campaign(tarvo, root, broken, options.jobs), options)
    except CampaignError as e:
        print(f"CAMPAIGN ERROR: {e}")
        return {"campaign errors": 1}
    finally:
        remove(root)


def run_campaign(c, options):
    short = options.short
    modes = ["writable", "in place", "closed"]
    print(f"the directories saved in place and unlisted are played as {c.user or 'this user'}"
          + (f"; the save broken on purpose: TARVO_BREAK={c.broken}" if c.broken else ""))
    outcomes = collections.defaultdict(list)
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=c.jobs)

    def part(name, futures):
        for f in futures:
            try:
                outcomes[name].append(f.result())
            except CampaignError as e:
                o = Outcome(name)
                o.error(str(e))
                outcomes[name].append(o)

    scripts = {}
    for mode in modes:
        clean, counts, scripts[mode] = c.reference(mode)
        outcomes["sessions without faults"].append(clean)
        faults, kills = cases(counts, mode, short)
        print(f"{mode}: a session makes " + ", ".join(f"{counts[op]} {op}" for op in ERRNOS)
              + f" calls on the record file; {len(faults)} failures and {len(kills)} kills to try")
        part("injected failures", [pool.submit(c.fault_case, mode, f) for f in faults])
        part("kills", [pool.submit(c.kill_case, mode, k) for k in kills])
        part("another copy's save", [pool.submit(c.foreign_case, mode)])

    # Random moments: a run's length only spreads them, nothing is judged by it.
    script = scripts["writable"]
    start = time.monotonic()
    for _ in range(5):
        d = c.directory("timing", OLD, "writable")
        subprocess.run([c.tarvo, "--headless", "--seed", "5"], input=script, cwd=d,
                       capture_output=True, env=c.env())
    length = (time.monotonic() - start) / 5
    rng = random.Random(12)
    part("kills", [pool.submit(c.random_kill, script, rng.uniform(0.3, 1.1) * length)
                   for _ in range(options.kills)])

    pair_scripts = {k: c.pair_script(k) for k in PLAYS}
    part("racing pairs", [pool.submit(c.pair, pair_scripts, n, "writable")
                          for n in range(options.pairs)])
    part("racing pairs", [pool.submit(c.pair, pair_scripts, n, "closed")
                          for n in range(options.closed_pairs)])
    pool.shutdown()

    total = collections.Counter()
    problems, errors = [], []
    for name, outs in outcomes.items():
        tally = collections.Counter()
        for o in outs:
            tally.update(o.tally)
            problems += o.problems
            errors += o.errors
            for key in ("lost", "false_successes", "unsynced", "injected", "fired", "kills",
                        "killed", "leftovers"):
                total[key] += getattr(o, key)
        total["cases"] += len(outs)
        print(f"{name}: {len(outs)} cases"
              + "".join(f", {n} {what}" for what, n in sorted(tally.items())))
    for p in problems[:40]:
        print("PROBLEM:", p)
    if len(problems) > 40:
        print(f"... and {len(problems) - 40} problems more")
    for e in errors[:40]:
        print("CAMPAIGN ERROR:", e)
    print(f"cases run: {total['cases']}")
    print(f"failures injected: {total['injected']}, seen to happen: {total['fired']}")
    print(f"kills: {total['kills']}, landed while the run ran: {total['killed']}")
    print(f"records lost: {total['lost']}")
    print(f"false successes: {total['false_successes']}")
    print(f"saves put in place before they were on the disk: {total['unsynced']}")
    print(f"temporary files that outlived the next run: {total['leftovers']}")
    print(f"problems: {len(problems)}, campaign errors: {len(errors)}")
    return {"records lost": total["lost"], "false successes": total["false_successes"],
            "unsynced": total["unsynced"], "problems": len(problems),
            "campaign errors": len(errors)}


def failed(result):
    return any(result.values())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("tarvo")
    parser.add_argument("--short", action="store_true")
    parser.add_argument("--self-check", action="store_true")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--kills", type=int)
    parser.add_argument("--pairs", type=int)
    parser.add_argument("--closed-pairs", type=int)
    options = parser.parse_args()
    for name, long, short in (("kills", 300, 20), ("pairs", 300, 16), ("closed_pairs", 100, 40)):
        if getattr(options, name) is None:
            setattr(options, name, short if options.short else long)
    tarvo = os.path.abspath(options.tarvo)
    # A machine that cannot set the cases up skips them (77), as the test suite expects.
    if not shutil.which("gcc"):
        print("SKIPPED: no gcc to build tools/fault_inject.c")
        return 77
    if os.geteuid() == 0 and not shutil.which("setpriv"):
        print("SKIPPED: running as root without setpriv, mode bits cannot keep the game out")
        return 77
    if not options.self_check:
        return 1 if failed(campaign(tarvo, options)) else 0
    verdicts = []
    for broken, sign in (("merge", "records lost"), ("fsync", "unsynced")):
        print(f"== against a broken save (TARVO_BREAK={broken}): it must fail")
        result = campaign(tarvo, options, broken)
        seen = result.get(sign, 0) > 0 and not result.get("campaign errors")
        print(f"== the broken save ({broken}) was {'seen' if seen else 'NOT seen'}")
        verdicts.append(seen)
    print("== against the real save: it must pass")
    result = campaign(tarvo, options)
    print(f"== the real save {'FAILED' if failed(result) else 'passed'}")
    verdicts.append(not failed(result))
    return 0 if all(verdicts) else 1


if __name__ == "__main__":
    sys.exit(main())
