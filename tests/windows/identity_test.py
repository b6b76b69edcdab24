"""The Windows build under Wine plays as the Linux build does: for the model
game scripts (the fuzzers' seed scripts, and the pictures of
tools/start_screen.sh), the trace on standard output and in --trace FILE,
every picture (a shot at every wait), the sound, the exit code and the
record file, with --data-dir and without it in the current directory, are
the same bytes.

Usage: identity_test.py LINUX-TARVO WINDOWS-TARVO.EXE
Exits 77 when the Windows program or Wine is not there.
"""

import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
WINE = ROOT / "tools" / "windows" / "wine.sh"
SCRIPTS = sorted((ROOT / "tests" / "fuzz" / "corpus" / "headless").glob("*.txt"))
GIVE_UP_S = 300  # only ends a run that is stuck


def windows_path(path):
    """What Wine's drive Z: (the Unix root) calls a Unix path."""
    return "Z:" + str(path).replace("/", "\\")


def options(script_text):
    """The mouse a script is played with: its first line says so as '#mouse N'."""
    first = script_text.splitlines()[0] if script_text else ""
    return ["--mouse", first.split()[1]] if first.startswith("#mouse") else []


def with_shots(script_text):
    """The script with a picture before each command: a shot is taken at the next wait."""
    lines, count = [], 0
    for line in script_text.splitlines():
        if line.strip() and not line.strip().startswith("#"):
            lines.append(f"shot shot{count:02}.png")
            count += 1
        lines.append(line)
    return "\n".join(lines) + "\n"


def run(command, cwd, script):
    done = subprocess.run(command, cwd=cwd, input=script.encode(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=GIVE_UP_S)
    return done.returncode, done.stdout


# Windows locks the records through a file beside them, where Linux locks their folder.
WINDOWS_ONLY = {"tarvo1.hgh.lock"}


def same_folders(linux, windows, what, problems):
    names = sorted(p.name for p in linux.iterdir())
    theirs = sorted(p.name for p in windows.iterdir() if p.name not in WINDOWS_ONLY)
    if names != theirs:
        problems.append(f"{what}: Linux made {names}, Windows {theirs}")
        return
    for name in names:
        if not filecmp.cmp(linux / name, windows / name, shallow=False):
            problems.append(f"{what}: {name} differs")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    linux_tarvo = Path(sys.argv[1]).resolve()
    windows_tarvo = Path(sys.argv[2]).resolve()
    if not windows_tarvo.exists() or not (shutil.which("wine64") or shutil.which("wine")):
        print(f"SKIPPED: no {windows_tarvo} or no Wine (./windows, tools/packages.sh test)")
        return 77
    windows = [str(WINE), str(windows_tarvo)]
    work = Path(tempfile.mkdtemp(prefix="tarvo-identity-"))
    problems = []
    compared = 0
    for script_path in SCRIPTS:
        text = with_shots(script_path.read_text())
        args = ["--headless", "--seed", "1", *options(text)]
        name = script_path.stem
        # In the current directory, the trace on standard output.
        dirs = {}
        results = {}
        for system, tarvo in (("linux", [str(linux_tarvo)]), ("windows", windows)):
            here = work / name / system / "cwd"
            here.mkdir(parents=True)
            dirs[system] = here
            results[system] = run(tarvo + args, here, text)
        if results["linux"][0] != results["windows"][0]:
            problems.append(f"{name}: exit code {results['linux'][0]} on Linux, "
                            f"{results['windows'][0]} on Windows")
        if results["linux"][1] != results["windows"][1]:
            problems.append(f"{name}: the traces on standard output differ")
        same_folders(dirs["linux"], dirs["windows"], f"{name} (in the current directory)",
                     problems)
        # With --data-dir, --trace and --audio, Windows given Windows paths.
        for system in ("linux", "windows"):
            base = work / name / system
            here, data = base / "files", base / "data"
            here.mkdir()
            paths = [data, base / "trace.txt", base / "sound.wav"]
            if system == "windows":
                paths = [windows_path(p) for p in paths]
            tarvo = [str(linux_tarvo)] if system == "linux" else windows
            code, _ = run(tarvo + args + ["--data-dir", str(paths[0]), "--trace", str(paths[1]),
                                          "--audio", str(paths[2])], here, text)
            results[system] = code
        if results["linux"] != results["windows"]:
            problems.append(f"{name} with --data-dir: exit code {results['linux']} on Linux, "
                            f"{results['windows']} on Windows")
        for file in ("trace.txt", "sound.wav"):
            linux_file, windows_file = work / name / "linux" / file, work / name / "windows" / file
            if linux_file.exists() != windows_file.exists():
                problems.append(f"{name}: {file} made by one system only")
            elif linux_file.exists() and not filecmp.cmp(linux_file, windows_file, shallow=False):
                problems.append(f"{name}: {file} differs")
        for folder in ("files", "data"):
            same_folders(work / name / "linux" / folder, work / name / "windows" / folder,
                         f"{name} ({folder})", problems)
        compared += 1
    # The README's pictures, drawn by the same script with either program.
    wrapper = work / "tarvo-windows"
    wrapper.write_text(f'#!/bin/sh\nexec "{WINE}" "{windows_tarvo}" "$@"\n')
    wrapper.chmod(0o755)
    for system, tarvo in (("linux", linux_tarvo), ("windows", wrapper)):
        out = work / "pictures" / system
        out.mkdir(parents=True)
        subprocess.run(["bash", str(ROOT / "tools" / "start_screen.sh"), str(tarvo),
                        str(out / "start_screen.png")], check=True, timeout=GIVE_UP_S,
                       stdout=subprocess.DEVNULL)
    same_folders(work / "pictures" / "linux", work / "pictures" / "windows",
                 "tools/start_screen.sh", problems)
    if problems:
        print("\n".join(f"FAIL: {p}" for p in problems))
        print(f"(files in {work})")
        return 1
    shutil.rmtree(work)
    print(f"identity: {compared} scripts and the start-screen pictures the same on Windows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
