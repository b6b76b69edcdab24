"""The layers of src/: each folder includes only the folders below it.

  platform/                 the emulated PC: only itself
  hosts/common/             platform/ and itself
  hosts/headless|window|web/   platform/, hosts/common/ and itself
  the game, bottom to top:  state/ media/ screen/ questions/ play/, each
                            platform/machine.h, itself and the floors below
  start/                    what the entry points share to start a run:
                            anything in src/ but the entry points
  main.cpp web_main.cpp     the entry points: anything in src/; nothing
  window_main.cpp           includes them

SDL and X11 headers only in hosts/window/. The game never reaches the host
behind the PC (HostOf, the machine's host_). A folder of src/ that no rule
names fails. The game's modules (a .h/.cpp pair, named folder/stem) have no
cycle.

Usage: layers_test.py [check|self-test|graph] [--src DIR] [PROGRAM]
  check      the rules on src/ (the default)
  self-test  every probe of layers_probes.txt dropped into a scratch copy of
             src/ must get its verdict
  graph      the game's folder and module edges, to hold the drawing in
             HACKING.md against
PROGRAM is the game's path that ctest gives every script test; unused.
Exits 0 when everything holds, 1 with the reasons.
"""

import argparse
import os
import re
import shutil
import sys
import tempfile
from collections import defaultdict

HERE = os.path.dirname(os.path.abspath(__file__))
PROBES = os.path.join(HERE, "layers_probes.txt")

PLATFORM = "platform"
COMMON = "hosts/common"
HOSTS = ("hosts/headless", "hosts/window", "hosts/web")
GAME = ("state", "media", "screen", "questions", "play")  # bottom to top
MACHINE = "platform/machine.h"  # the one PC header the game sees
START = "start"
ENTRY_POINTS = ("main.cpp", "web_main.cpp", "window_main.cpp")
NAMED = (PLATFORM, COMMON) + HOSTS + GAME + (START,)
WINDOW = "hosts/window"

# Not C or C++, so not read unless something includes them: the web page's
# script, page, manifest and server, CMake files, text. Every other file is
# read, whatever its name ends in.
NOT_C = (".js", ".mjs", ".html", ".css", ".json", ".webmanifest", ".py", ".cmake", ".md",
         ".txt", ".png", ".ico", ".svg")
NOT_C_NAMES = ("CMakeLists.txt",)

# `#` or its digraph `%:`; #import includes too (once), as does #include_next.
DIRECTIVE = re.compile(r"^[ \t\f\v]*(?:#|%:)[ \t\f\v]*(include_next|include|import)\b(.*)$")
HEADER_NAME = re.compile(r'^\s*(?:"([^"\n]*)"|<([^>\n]*)>)')
SDL_OR_X11 = re.compile(r"^(SDL|X11/)", re.IGNORECASE)
REACHES_HOST = re.compile(r"\bHostOf\b|\bhost_\b")
SPLICE = re.compile(r"\\[ \t]*\n")  # GCC joins a line ending in \ and blanks too


def is_c(path):
    name = os.path.basename(path)
    return name not in NOT_C_NAMES and not name.lower().endswith(NOT_C)


def strip_comments(text):
    """The text with its comments gone and its line splices joined, the way the
    preprocessor sees it; a joined line keeps the number of its first line, and
    every later line keeps its own."""
    text = text.replace("\r\n", "\n")
    out = []
    held = 0  # newlines swallowed by splices and comments, given back at the line's end
    i, n = 0, len(text)
    state = None  # None, or the quote of the literal being read
    while i < n:
        c = text[i]
        if c == "\\":
            m = SPLICE.match(text, i)
            if m:
                held += 1
                i = m.end()
                continue
        if state is not None:
            out.append(c)
            if c == "\\" and i + 1 < n and text[i + 1] != "\n":
                out.append(text[i + 1])
                i += 2
                continue
            if c == state or c == "\n":
                state = None
                if c == "\n" and held:
                    out.append("\n" * held)
                    held = 0
            i += 1
            continue
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                m = SPLICE.match(text, i)
                if m:
                    held += 1  # a spliced line comment goes on
                    i = m.end()
                    continue
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            held += text.count("\n", i, end)
            out.append(" ")
            i = end
            continue
        if c == '"':
            word = re.search(r"[A-Za-z0-9_]*$", "".join(out[-4:])).group(0)
            if word in ("R", "u8R", "uR", "UR", "LR"):
                m = re.compile(r'"([^ ()\\\t\n]{0,16})\(').match(text, i)
                if m:
                    end = text.find(")" + m.group(1) + '"', m.end())
                    end = n if end < 0 else end + len(m.group(1)) + 2
                    out.append(text[i:end])
                    i = end
                    continue
            state = c
            out.append(c)
            i += 1
            continue
        if c == "'":
            number = re.search(r"[A-Za-z0-9_.']*$", "".join(out[-64:])).group(0)
            if not number or not number[0].isdigit():  # else a digit separator, 1'000
                state = c
            out.append(c)
            i += 1
            continue
        out.append(c)
        if c == "\n" and held:
            out.append("\n" * held)
            held = 0
        i += 1
    return "".join(out)


def normalise(path):
    """The path's segments without empty or `.` ones; None when one is `..`."""
    parts = [p for p in path.split("/") if p not in ("", ".")]
    return None if ".." in parts else "/".join(parts)


def folder_of(path):
    return path.rpartition("/")[0]


def module_of(path):
    folder, _, name = path.rpartition("/")
    return folder + "/" + name.split(".")[0]


class Include:
    def __init__(self, line, written, target):
        self.line = line  # its line number in the file
        self.written = written  # as written, with its quotes or brackets
        self.target = target  # its file under src/, or None for a header outside


class Tree:
    """What the files of one src/ include, and what breaks the rules."""

    def __init__(self, src):
        self.src = src
        self.problems = []
        self.includes = {}  # file under src/ -> [Include]
        self.code = {}  # file under src/ -> its text without comments
        self.files = []
        self.top = set(os.listdir(src))  # the names at the top of src/
        self.walk()
        queue = [f for f in self.files if is_c(f)]
        while queue:
            path = queue.pop()
            if path in self.includes:
                continue
            self.read(path)
            # A file included is C whatever its name says.
            queue += [i.target for i in self.includes[path]
                      if i.target and i.target not in self.includes
                      and os.path.isfile(os.path.join(src, i.target))]
        for path in sorted(self.includes):
            self.judge(path)
        self.find_cycles()

    def walk(self):
        for root, dirs, names in os.walk(self.src):
            dirs.sort()
            here = os.path.relpath(root, self.src).replace(os.sep, "/")
            here = "" if here == "." else here
            for d in list(dirs):
                path = (here + "/" + d).lstrip("/")
                if os.path.islink(os.path.join(root, d)):
                    self.problems.append(f"{path}: a link; the layers are read by folder")
                    dirs.remove(d)
                elif path not in NAMED and not any(f.startswith(path + "/") for f in NAMED):
                    self.problems.append(f"{path}/: a folder that no layer names")
            # A file of a folder no layer names is still read, for its cycles;
            # beside the named folders, as in hosts/ or at the top (but for
            # the entry points and CMake), it is in no layer.
            above = here == "" or here not in NAMED and any(
                f.startswith(here + "/") for f in NAMED)
            for name in sorted(names):
                path = (here + "/" + name).lstrip("/")
                if os.path.islink(os.path.join(root, name)):
                    self.problems.append(f"{path}: a link; the layers are read by folder")
                    continue
                if above and is_c(name) and path not in ENTRY_POINTS:
                    self.problems.append(f"{path}: in no layer")
                self.files.append(path)

    def resolve(self, path, written, quoted):
        """The file under src/ an include reaches, as the compiler looks for it:
        a quoted name beside the file first, then from src/; or None when the
        header lies outside src/."""
        if quoted:
            beside = normalise(folder_of(path) + "/" + written)
            if beside is not None and os.path.isfile(os.path.join(self.src, beside)):
                return beside
        target = normalise(written)
        if os.path.exists(os.path.join(self.src, target)):
            return target
        first = target.split("/")[0]
        if first in self.top or any(first == f.split("/")[0] for f in NAMED):
            return target  # a project header, even if it is not there
        return None

    def read(self, path):
        with open(os.path.join(self.src, path), encoding="utf-8", errors="replace") as f:
            text = strip_comments(f.read())
        found = []
        self.includes[path] = found
        self.code[path] = text
        for number, line in enumerate(text.split("\n"), 1):
            m = DIRECTIVE.match(line)
            if not m:
                continue
            name = HEADER_NAME.match(m.group(2))
            if not name:
                self.problems.append(f"{path}:{number}: an include the test cannot read:"
                                     f" {line.strip()}")
                continue
            quoted = name.group(1) is not None
            written = name.group(1) if quoted else name.group(2)
            shown = f'"{written}"' if quoted else f"<{written}>"
            if written.startswith("/") or normalise(written) is None:
                self.problems.append(f"{path}:{number}: includes {shown}: a path from src/,"
                                     " without `..`, or none")
                found.append(Include(number, shown, None))
                continue
            found.append(Include(number, shown, self.resolve(path, written, quoted)))

    def allowed(self, folder, target):
        """Whether a file of folder may include target, and if not, what it may."""
        to = folder_of(target)
        if to == "":
            return False, "nothing includes the top of src/"
        if folder in ("", START):
            return True, ""
        if folder == PLATFORM:
            return to == PLATFORM, "platform/ includes only platform/"
        if folder == COMMON:
            return to in (PLATFORM, COMMON), "hosts/common/ includes platform/ and itself"
        if folder in HOSTS:
            return (to in (PLATFORM, COMMON, folder),
                    f"{folder}/ includes platform/, hosts/common/ and itself")
        floor = GAME.index(folder)
        below = GAME[:floor + 1]
        return (target == MACHINE or to in below,
                f"{folder}/ includes {MACHINE} and " + ", ".join(f + "/" for f in below))

    def judge(self, path):
        folder = folder_of(path)
        for inc in self.includes[path]:
            if inc.target is None:
                if SDL_OR_X11.match(inc.written[1:-1]) and folder != WINDOW:
                    self.problems.append(f"{path}:{inc.line}: includes {inc.written}:"
                                         " SDL and X11 only in hosts/window/")
                continue
            if folder not in NAMED and folder != "":
                continue  # its folder is told already
            ok, rule = self.allowed(folder, inc.target)
            if not ok:
                self.problems.append(f"{path}:{inc.line}: includes {inc.written}: {rule}")
        if folder in GAME:
            for number, line in enumerate(self.code[path].split("\n"), 1):
                if REACHES_HOST.search(line):
                    self.problems.append(f"{path}:{number}: reaches the host behind the PC"
                                         f" ({REACHES_HOST.search(line).group(0)})")

    def module_edges(self, also_unnamed=False):
        """The game's module edges: (from, to) -> the first include that makes it."""
        def game(folder):
            return folder in GAME or also_unnamed and folder != "" and folder not in NAMED

        edges = {}
        for path in sorted(self.includes):
            if not game(folder_of(path)):
                continue
            for inc in self.includes[path]:
                if inc.target and game(folder_of(inc.target)):
                    a, b = module_of(path), module_of(inc.target)
                    if a != b:
                        edges.setdefault((a, b), f"{path}:{inc.line}")
        return edges

    def find_cycles(self):
        # A folder not yet named may be the game's too (the PC has cycles of
        # its own, fonts and font_data).
        edges = self.module_edges(also_unnamed=True)
        after = defaultdict(list)
        for a, b in sorted(edges):
            after[a].append(b)
        # A depth-first search: each include that leads back to a module
        # still open closes a cycle.
        state = {}
        stack = []

        def visit(m):
            state[m] = "open"
            stack.append(m)
            for nxt in after[m]:
                if state.get(nxt) == "open":
                    ring = stack[stack.index(nxt):] + [nxt]
                    steps = " -> ".join(ring)
                    where = ", ".join(edges[(ring[k], ring[k + 1])] for k in range(len(ring) - 1))
                    self.problems.append(f"module cycle: {steps} (at {where})")
                elif nxt not in state:
                    visit(nxt)
            stack.pop()
            state[m] = "done"

        for m in sorted(after):
            if m not in state:
                visit(m)

    def folder_edges(self):
        counts = defaultdict(int)
        for path in self.includes:
            a = folder_of(path)
            if a not in GAME:
                continue
            for inc in self.includes[path]:
                if inc.target and folder_of(inc.target) != a and (
                        folder_of(inc.target) in GAME or folder_of(inc.target) == PLATFORM):
                    counts[(a, folder_of(inc.target))] += 1
        return counts


def check(src):
    tree = Tree(src)
    for p in tree.problems:
        print(p)
    return 1 if tree.problems else 0


def graph(src):
    tree = Tree(src)
    order = {f: k for k, f in enumerate((PLATFORM,) + GAME)}
    folders = sorted(tree.folder_edges().items(),
                     key=lambda e: (-order[e[0][0]], -order[e[0][1]]))
    print(f"game folder edges: {len(folders)}")
    for (a, b), count in folders:
        print(f"  {a + '/':12} -> {b + '/':12} {count} includes")
    modules = sorted(tree.module_edges())
    names = {module_of(p) for p in tree.includes if folder_of(p) in GAME}
    print(f"game modules: {len(names)}, module edges: {len(modules)}")
    for a, b in modules:
        print(f"  {a:28} -> {b}")
    for p in tree.problems:
        print("problem:", p)
    return 1 if tree.problems else 0


def read_probes():
    """[(line number, verdict, [(file, text)])]; a row whose verdict is `&` adds
    to the probe above it."""
    probes = []
    with open(PROBES, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.startswith("#"):
                continue
            verdict, path, text = line.split(None, 2)
            text = text.rstrip("\n").replace("\\n", "\n") + "\n"
            if verdict == "&":
                probes[-1][2].append((path, text))
            elif verdict in ("allowed", "forbidden"):
                probes.append((number, verdict, [(path, text)]))
            else:
                raise SystemExit(f"{PROBES}:{number}: a verdict is allowed or forbidden")
    return probes


def self_test(src):
    base = Tree(src)
    before = set(base.problems)
    failures = 0
    probes = read_probes()
    for number, verdict, changes in probes:
        with tempfile.TemporaryDirectory() as scratch:
            copy = os.path.join(scratch, "src")
            shutil.copytree(src, copy, symlinks=True)
            for path, text in changes:
                new = path.startswith("+")
                path = path.lstrip("+")
                full = os.path.join(copy, path)
                if new == os.path.exists(full):
                    print(f"layers_probes.txt:{number}: {path} "
                          + ("is there already" if new else "is not in src/"))
                    failures += 1
                    break
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "a", encoding="utf-8") as f:
                    f.write(("\n" if not new else "") + text)
            else:
                tree = Tree(copy)
                new_problems = [p for p in tree.problems if p not in before]
                got = "forbidden" if new_problems else "allowed"
                # An include the test never read would be allowed for nothing.
                unseen = [p.lstrip("+") for p, _ in changes
                          if len(tree.includes.get(p.lstrip("+"), [])) <=
                          len(base.includes.get(p.lstrip("+"), []))]
                shown = "; ".join(f"{p}: {t.strip()!r}" for p, t in changes)
                if got != verdict:
                    print(f"FAIL layers_probes.txt:{number}: {shown}: {got}, expected {verdict}")
                    for p in new_problems:
                        print("    " + p)
                    failures += 1
                elif verdict == "allowed" and unseen:
                    print(f"FAIL layers_probes.txt:{number}: {shown}: the include was not read"
                          f" in {', '.join(unseen)}")
                    failures += 1
                else:
                    print(f"ok   {verdict:9} {shown}")
                    for p in new_problems:
                        print("       " + p)
    print(f"{len(probes) - failures} of {len(probes)} probes as expected")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("mode", nargs="?", default="check", choices=("check", "self-test", "graph"))
    parser.add_argument("program", nargs="?", help=argparse.SUPPRESS)
    parser.add_argument("--src", default=os.path.join(HERE, "..", "src"))
    args = parser.parse_args()
    src = os.path.abspath(args.src)
    return {"check": check, "self-test": self_test, "graph": graph}[args.mode](src)


if __name__ == "__main__":
    sys.exit(main())
