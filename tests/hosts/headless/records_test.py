"""The record file as copies of the real tarvo leave it, each copy driven step
by step through its standard input as a player would play: two copies on one
data directory breaking records at two levels and at one level, in both
orders; a record in the file the moment its name is entered; a stop signal
after a game; an early save that fails, told at once; keys changed back; a
lock another program holds; a read-only record file; a full disk.

Usage: records_test.py CASE PATH-TO-TARVO (the cases are in TESTS below)
Exits 0 when every check holds, 1 with the reasons, 77 when the machine
cannot set up a case (with the reason).
"""

import fcntl
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

GIVE_UP_S = 90  # only ends a copy that is stuck; no check depends on it
SKIP = 77


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def record_file(bests, keys="7854"):
    """A record file whose level records are bests, held by TARVO, 100 points each."""
    def text(s, field):
        return bytes([len(s)]) + s.encode() + bytes(field - len(s))
    b = text(keys, 4) + struct.pack("<3h", *bests) + struct.pack("<3H", 100, 100, 100)
    b += b"".join(text("TARVO", 10) for _ in range(3)) + bytes(6)
    assert len(b) == 56
    return b


def read_record(path):
    b = open(path, "rb").read()
    if len(b) != 56:
        raise Failure(f"{path} has {len(b)} bytes, not 56")
    levels = []
    for k in range(3):
        best, = struct.unpack("<h", b[5 + 2 * k:7 + 2 * k])
        at = 17 + 11 * k
        levels.append((best, b[at + 1:at + 1 + b[at]].decode("latin-1")))
    games = struct.unpack("<3h", b[50:56])
    return {"keys": b[1:1 + b[0]].decode("latin-1"), "levels": levels, "games": games}


def texts(events):
    return " | ".join(e.split('"', 1)[1].rstrip('"') for e in events if e.startswith("text "))


DIGITS = {1: "7", 4: "8", 2: "5", 3: "4"}  # the keys 7854 by colour


class Copy:
    """One tarvo --headless in directory, played from its trace: sound off,
    no instructions, the level, the keys kept; rounds won in turn until
    `rounds` are won, then one missed; a new record's name typed. Each call
    of play_until answers the waits up to the one whose question is shown."""

    def __init__(self, tarvo, directory, level, rounds, name, seed, env=None, player=False,
                 wrap=None):
        self.level, self.rounds, self.name = str(level), rounds, name
        environment = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        environment.update(env or {})
        args = [tarvo, "--headless", "--seed", str(seed)]
        if wrap:
            args = wrap(args)
        self.proc = subprocess.Popen(as_player(args) if player else args, cwd=directory,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, bufsize=1, env=environment)
        self.round = 0
        self.typed = False

        self.events = []
        self.stderr = None

    def send(self, line):
        # "wait": nothing else is due before the program next waits, so its
        # pauses need not wait for this driver's next line.
        self.proc.stdin.write(line + "\nwait\n")
        self.proc.stdin.flush()

    def next_wait(self):
        self.events = []
        for line in self.proc.stdout:
            event = line.rstrip("\n").partition(" ")[2]
            self.events.append(event)
            if event.startswith("wait "):
                return
        raise Failure(f"the copy ended before waiting again: {self.finish()}")

    def answer(self):
        t = texts(self.events)
        lit = [int(e.split()[1]) for e in self.events
               if e.startswith("palette ") and e.split()[1] in "1234" and e.split()[2] == "15"]
        if "Enter name / initials" in t:
            self.send("text " + self.name)
            self.send("key Enter")
            self.typed = True
            return
        for question, reply in (("Sound [Y/N]", "n"), ("Instructions", "n"),
                                ("Play Level", self.level), ("Keys", "n"),
                                ("Press Enter To Begin", "Enter")):
            if question in t:
                self.send("key " + reply)
                return
        if self.typed:
            return  # the letters read, the Enter sent already comes now
        if not lit:
            raise Failure(f"an unexpected wait: {t or self.events[-5:]}")
        self.round += 1
        sequence = lit[-self.round:]
        if self.round > self.rounds:
            sequence = sequence[:-1] + [sequence[-1] % 4 + 1]
        self.send("text " + "".join(DIGITS[c] for c in sequence))

    def told(self):
        """What the copy has written on standard error so far, without waiting."""
        said = ""
        while select.select([self.proc.stderr], [], [], 0)[0]:
            chunk = os.read(self.proc.stderr.fileno(), 4096).decode(errors="replace")
            if not chunk:
                break
            said += chunk
        return said

    def play_until(self, question):
        """Answers every wait up to the one that shows question."""
        while True:
            self.next_wait()
            if question in texts(self.events):
                return
            self.answer()

    def finish(self):
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        try:
            code = self.proc.wait(timeout=GIVE_UP_S)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Failure("a copy did not end")
        self.stderr = self.proc.stderr.read()
        return code

    def quit(self):
        """At "Play Again": N, and the copy ends. Returns its exit code."""
        self.send("key n")
        return self.finish()


# Low records, so that a few rounds break them: level 1 best 1, level 2 best 1, level 3 best 1.
LOW = (1, 1, 1)


def race(tarvo, workdir, name, a, b, first):
    """Copies a and b ((level, rounds won, champion)) both start on one record
    file, then play in turn: `first` breaks its record and quits, then the
    other does, each started before either saved. Returns the file's records,
    checking on the way that each new record is in the file the moment its
    name is entered, while its copy still runs."""
    directory = os.path.join(workdir, name)
    os.makedirs(directory)
    path = os.path.join(directory, "tarvo1.hgh")
    open(path, "wb").write(record_file(LOW))
    copies = {"a": Copy(tarvo, directory, *a, seed=3), "b": Copy(tarvo, directory, *b, seed=4)}
    for c in copies.values():
        c.play_until("Play Level")  # both have read the file
    order = [first, "b" if first == "a" else "a"]
    for key in order:
        c = copies[key]
        c.answer()
        c.play_until("Play Again")
        if not c.typed:
            raise Failure(f"{name}: copy {key} took no record")
        level = int(c.level)
        held = read_record(path)["levels"][level - 1]
        if held[1].strip() != c.name and held[0] < c.rounds:
            raise Failure(f"{name}: after copy {key}'s name entry the file holds {held} at "
                          f"level {level}, not its record")
        code = c.quit()
        if code != 0:
            raise Failure(f"{name}: copy {key} ended with {code}: {c.stderr}")
    return read_record(path)


def test_two_levels(tarvo, workdir):
    for first in ("a", "b"):
        record = race(tarvo, workdir, f"two-levels-{first}", (1, 3, "ALICE"), (2, 4, "BOBBY"), first)
        want = [(3, "ALICE"), (4, "BOBBY"), (1, "TARVO")]
        if record["levels"] != want:
            raise Failure(f"two levels, copy {first} first: the file holds {record['levels']}, "
                          f"not {want}")
    print("two levels: copies A (level 1, best 3) and B (level 2, best 4), both started before "
          "either saved, in both orders: both records in the file")


def test_one_level(tarvo, workdir):
    for first in ("a", "b"):
        record = race(tarvo, workdir, f"one-level-{first}", (1, 2, "SHORT"), (1, 4, "LONGER"), first)
        if record["levels"][0] != (4, "LONGER"):
            raise Failure(f"one level, copy {first} first: level 1 holds {record['levels'][0]}, "
                          f"not the longer (4, 'LONGER')")
    print("one level: best 2 and best 4 at level 1 by two copies, in both orders: the longer kept")


def test_signals(tarvo, workdir):
    for sig in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT):
        directory = os.path.join(workdir, sig.name)
        os.makedirs(directory)
        path = os.path.join(directory, "tarvo1.hgh")
        open(path, "wb").write(record_file(LOW))
        c = Copy(tarvo, directory, 2, 3, "SIGNAL", seed=5)
        c.play_until("Play Again")
        c.proc.send_signal(sig)
        code = c.finish()
        record = read_record(path)
        # The games are written by the end's save alone.
        if code != 0 or record["levels"][1] != (3, "SIGNAL") or record["games"][1] != 1:
            raise Failure(f"{sig.name} at the play-again question: exit {code}, the file holds "
                          f"{record}: {c.stderr}")
    print("signals: SIGHUP, SIGTERM and SIGINT after a record end the run with 0, the record and "
          "the game count saved")


def fault_injector(workdir):
    if not shutil.which("gcc"):
        raise Skip("no gcc to build tools/fault_inject.c")
    here = os.path.dirname(os.path.abspath(__file__))
    shim = os.path.join(workdir, "fault_inject.so")
    subprocess.run(["gcc", "-O1", "-shared", "-fPIC", "-o", shim,
                    os.path.join(here, "..", "..", "..", "tools", "fault_inject.c"), "-ldl"],
                   check=True)
    return shim


def test_early_failure(tarvo, workdir):
    shim = fault_injector(workdir)
    directory = os.path.join(workdir, "full")
    os.makedirs(directory)
    path = os.path.join(directory, "tarvo1.hgh")
    old = record_file(LOW)
    open(path, "wb").write(old)
    # The first write to the record file meets an I/O error (a full disk would
    # be rewritten in place); the end's save goes through.
    env = {"LD_PRELOAD": shim, "TARVO_FAIL": "write:5:1",
           "ASAN_OPTIONS": "detect_leaks=0:verify_asan_link_order=0"}
    c = Copy(tarvo, directory, 1, 3, "EARLY", seed=6, env=env)
    c.play_until("Play Again")
    # Told at once: the line is there while the copy still waits.
    told = c.told()
    wanted = (os.path.realpath(path), os.strerror(5))
    if not all(w in told for w in wanted):
        raise Failure(f"the failed save at the name entry says {told!r}, not the path and "
                      f"{os.strerror(5)!r}")
    if open(path, "rb").read() != old:
        raise Failure("the failed save changed the file")
    code = c.quit()
    record = read_record(path)
    if code != 0 or record["levels"][0] != (3, "EARLY"):
        raise Failure(f"the end's save after the failure: exit {code}, {record}: {c.stderr}")
    print(f"early failure: the save at the name entry meeting an I/O error is told at once "
          f"({told.strip()[:60]}...), the file is left as it was, the end's save keeps the record")


def as_player(args):
    """args run as an unprivileged player: mode bits do not stop root."""
    if os.geteuid() != 0:
        return args
    if not shutil.which("setpriv"):
        raise Skip("running as root without setpriv, mode bits cannot keep the game out")
    return ["setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups"] + args


def run_start(args, directory):
    """tarvo started on directory with no input: exit code, standard error, output."""
    r = subprocess.run(args + ["--headless", "--data-dir", directory], stdin=subprocess.DEVNULL,
                       capture_output=True, text=True, timeout=GIVE_UP_S,
                       env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
    return r.returncode, r.stderr, r.stdout


def test_data_directory(tarvo, workdir):
    os.chmod(workdir, 0o755)
    closed = os.path.join(workdir, "closed")
    os.makedirs(closed)
    os.chmod(closed, 0o555)
    code, err, out = run_start(as_player([tarvo]), closed)
    said = f"tarvo: cannot use the data directory {closed}: the records cannot be kept there"
    if code != 3 or not err.startswith(said) or out:
        raise Failure(f"a data directory that takes no file: exit {code}, {err!r}, "
                      f"{len(out)} bytes of trace")
    # A shared score file: the directory takes no new file, the record file may be written.
    shared = os.path.join(workdir, "shared")
    os.makedirs(shared)
    path = os.path.join(shared, "tarvo1.hgh")
    open(path, "wb").write(record_file(LOW))
    os.chmod(path, 0o666)
    os.chmod(shared, 0o555)
    inode = os.stat(path).st_ino
    c = Copy(tarvo, shared, 3, 2, "SHARED", seed=8, player=True)
    c.play_until("Play Again")
    code = c.quit()
    record = read_record(path)
    if code != 0 or record["levels"][2] != (2, "SHARED") or os.stat(path).st_ino != inode:
        raise Failure(f"the shared score file: exit {code}, {record}: {c.stderr}")
    print(f"data directory: one that takes no new file refused at the start ({err.strip()}); "
          f"one with a record file the player may write played, the record saved in place")


def test_read_only_mount(tarvo, workdir):
    if os.geteuid() != 0 or not shutil.which("unshare"):
        raise Skip("mounting a read-only file system takes root and unshare")
    directory = os.path.join(workdir, "mounted")
    os.makedirs(directory)
    open(os.path.join(directory, "tarvo1.hgh"), "wb").write(record_file(LOW))
    inner = (f'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" || exit 99; '
             f'exec "$2" --headless --data-dir "$1"')
    r = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", inner, "sh",
                        directory, tarvo], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                       timeout=GIVE_UP_S, env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
    if r.returncode == 99:
        raise Skip(f"no read-only bind mount here: {r.stderr.strip()}")
    said = (f"tarvo: cannot use the data directory {directory}: the records cannot be kept there "
            f"({os.strerror(30)})")
    if r.returncode != 3 or not r.stderr.startswith(said):
        raise Failure(f"a read-only file system: exit {r.returncode}, {r.stderr!r}")
    refused = r.stderr.strip()

    # Made read-only while a copy plays: the save at the name entry and the end's save fail,
    # each told with the path and the system's words, and the file is left as it was.
    def mounted(args):
        return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount --bind "$0" "$0" && cd "$0" && exec "$@"', directory] + args
    c = Copy(tarvo, directory, 1, 3, "ROFS", seed=9, wrap=mounted)
    c.play_until("Play Level")
    subprocess.run(["nsenter", "--target", str(c.proc.pid), "--mount", "--", "mount", "-o",
                    "remount,bind,ro", directory], check=True)
    c.answer()
    c.play_until("Play Again")
    told = c.told()
    path = os.path.join(directory, "tarvo1.hgh")
    if path not in told or os.strerror(30) not in told:
        raise Failure(f"the save at the name entry on a read-only file system says {told!r}")
    code = c.quit()
    if code != 5 or path not in c.stderr or os.strerror(30) not in c.stderr:
        raise Failure(f"the end's save on a read-only file system: exit {code}, {c.stderr!r}")
    if open(path, "rb").read() != record_file(LOW):
        raise Failure("the failed saves changed the file")
    print(f"read-only mount: refused at the start in the system's words ({refused}); made "
          f"read-only during a game, the save at the name entry and the end's save say so with "
          f"the path, the file left as it was")


def test_keys_back(tarvo, workdir):
    """Square 1's key set to V (saved at once), later back to 7: the file keeps 7."""
    script = ("key Y\nkey N\nkey 1\nkey Y\nkey Enter\nkey 7\nkey V\nkey Enter\nkey Enter\n"
              "key 5\nkey Y\nkey Y\nkey V\nkey 7\nkey Enter\n")
    r = subprocess.run([tarvo, "--headless", "--seed", "5"], input=script, capture_output=True,
                       text=True, cwd=workdir, timeout=GIVE_UP_S,
                       env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
    record = read_record(os.path.join(workdir, "tarvo1.hgh"))
    if r.returncode != 0 or record["keys"] != "7854":
        raise Failure(f"keys changed to V854 and back: exit {r.returncode}, the file keeps "
                      f"{record['keys']}: {r.stderr}")
    print("keys back: changed to V854, saved, changed back to 7854: the file holds 7854")


def test_held_lock(tarvo, workdir):
    """Another program holds a shared lock on the data directory for good."""
    directory = os.path.join(workdir, "held")
    os.makedirs(directory)
    path = os.path.join(directory, "tarvo1.hgh")
    open(path, "wb").write(record_file(LOW))
    holder = os.open(directory, os.O_RDONLY | os.O_DIRECTORY)
    fcntl.flock(holder, fcntl.LOCK_SH)

    def stuck(*_):
        raise Failure("the copy waits for the held lock for ever")
    signal.signal(signal.SIGALRM, stuck)
    signal.alarm(GIVE_UP_S)
    try:
        c = Copy(tarvo, directory, 1, 3, "HELD", seed=6)
        c.play_until("Play Again")  # the game went on past the save at the name entry
        told = c.told()
        if "lock" not in told or path not in told:
            raise Failure(f"the save at the name entry under a held lock says {told!r}")
        stopped = time.monotonic()
        c.proc.send_signal(signal.SIGTERM)
        code = c.finish()
        took = time.monotonic() - stopped
    finally:
        signal.alarm(0)
        os.close(holder)
    if code != 5 or "lock" not in c.stderr:
        raise Failure(f"SIGTERM with the lock held: exit {code}, {c.stderr!r}")
    if open(path, "rb").read() != record_file(LOW):
        raise Failure("a save without the lock changed the file")
    print(f"held lock: the save at the name entry gave up and was told ({told.strip()[:70]}...), "
          f"the game went on; SIGTERM ended the run {took:.1f} s later with exit 5, the file as "
          f"it was")


def test_read_only_record(tarvo, workdir):
    directory = os.path.join(workdir, "disk")
    os.makedirs(directory)
    path = os.path.join(directory, "tarvo1.hgh")
    old = record_file((1, 9, 9))
    open(path, "wb").write(old)
    os.chmod(path, 0o444)
    c = Copy(tarvo, directory, 1, 3, "RO", seed=6)
    c.play_until("Play Level")
    told = c.told()
    if "read-only" not in told or "new records cannot be kept" not in told:
        raise Failure(f"a read-only record file at the start says {told!r}")
    c.answer()
    c.play_until("Play Again")
    code = c.quit()
    if code != 5 or "read-only" not in c.stderr:
        raise Failure(f"the end's save over a read-only record file: exit {code}, {c.stderr!r}")
    if open(path, "rb").read() != old or os.stat(path).st_mode & 0o777 != 0o444:
        raise Failure("the read-only record file was changed")
    print(f"read-only record: played with its records, told at the start "
          f"({told.strip()[:60]}...), the end's save failed with exit 5, the file unchanged")


def mount_small_disk(directory):
    if os.geteuid() != 0:
        raise Skip("mounting a small tmpfs takes root")
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", directory],
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise Skip(f"cannot mount a small tmpfs: {r.stderr.strip()}")


def fill(directory):
    with open(os.path.join(directory, "filler"), "wb", buffering=0) as f:
        try:
            while True:
                f.write(bytes(4096))
        except OSError:
            pass


def test_full_disk(tarvo, workdir):
    empty = os.path.join(workdir, "empty")
    os.makedirs(empty)
    mount_small_disk(empty)
    try:
        fill(empty)
        code, err, out = run_start([tarvo], empty)
    finally:
        subprocess.run(["umount", empty])
    said = (f"tarvo: cannot use the data directory {empty}: the records cannot be kept there "
            f"({os.strerror(28)})")
    if code != 3 or not err.startswith(said):
        raise Failure(f"a full disk with no record file: exit {code}, {err!r}")

    kept = os.path.join(workdir, "kept")
    os.makedirs(kept)
    mount_small_disk(kept)
    try:
        path = os.path.join(kept, "tarvo1.hgh")
        # Bytes past the record, which a rewrite in place must cut off.
        open(path, "wb").write(record_file(LOW) + b"tail")
        inode = os.stat(path).st_ino
        fill(kept)
        c = Copy(tarvo, kept, 1, 3, "FULL", seed=6)
        c.play_until("Play Again")
        told = c.told()
        record = read_record(path)
        code = c.quit()
        final = read_record(path)
        same = os.stat(path).st_ino == inode
        names = sorted(os.listdir(kept))
    finally:
        subprocess.run(["umount", kept])
    if told or record["levels"][0] != (3, "FULL"):
        raise Failure(f"the save at the name entry on a full disk: {told!r}, {record}")
    if code != 0 or final["levels"][0] != (3, "FULL") or not same:
        raise Failure(f"the end's save on a full disk: exit {code}, {final}, same file {same}: "
                      f"{c.stderr}")
    if names != ["filler", "tarvo1.hgh"]:
        raise Failure(f"a full disk's saves left {names}")
    print(f"full disk: refused at the start with no record file ({err.strip()}); with a record "
          f"file in place, played and every save rewrote it in place")


TESTS = {"two_levels": test_two_levels, "one_level": test_one_level, "signals": test_signals,
         "early_failure": test_early_failure, "data_directory": test_data_directory,
         "read_only_mount": test_read_only_mount, "keys_back": test_keys_back,
         "held_lock": test_held_lock, "read_only_record": test_read_only_record,
         "full_disk": test_full_disk}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in TESTS:
        print(f"usage: {os.path.basename(sys.argv[0])} {'|'.join(TESTS)} PATH-TO-TARVO")
        return 2
    workdir = tempfile.mkdtemp(prefix="tarvo-records-")
    try:
        TESTS[sys.argv[1]](os.path.abspath(sys.argv[2]), workdir)
    except Skip as skip:
        print(f"SKIPPED: {skip}")
        return SKIP
    except Failure as failure:
        print(f"FAILED: {failure} (files in {workdir})")
        return 1
    shutil.rmtree(workdir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
