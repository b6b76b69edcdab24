"""What a run without a window loads: no SDL, X, Wayland, sound, D-Bus or
speech library, and at most 12 shared libraries in all, for --version,
--help and a whole headless game (the dynamic loader lists every library it
maps, the ones loaded later by dlopen too). A copy of the program on its own,
without its window module, still plays headless, and asked for a window says
why it has none.

Usage: headless_libraries_test.py check PROGRAM
Exits 77 where the C library's loader cannot list what it loads.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

MOST = 12
WINDOW_ONLY = re.compile(r"lib(SDL|X|xcb|wayland|decor|xkbcommon|gbm|drm|GL|EGL|vulkan|pulse|"
                         r"asound|sndfile|jack|pipewire|dbus|systemd|speechd|glib|gio)",
                         re.IGNORECASE)
MAPPED = re.compile(r"file=(\S+) \[\d+\];\s+generating link map")
GAME = "key y\nkey n\nkey 1\nkey n\nkey Enter\nkey 7\n"


def loaded(command, cwd, stdin=""):
    done = subprocess.run(command, cwd=cwd, input=stdin.encode(), stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, env=dict(os.environ, LD_DEBUG="files"),
                          timeout=120)
    said = done.stderr.decode(errors="replace")
    return done.returncode, sorted(set(MAPPED.findall(said))), said


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "check":
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="tarvo-libraries-")
    failures = []
    try:
        code, libraries, _ = loaded([program, "--version"], work)
        if code == 0 and not libraries:
            print("SKIPPED: the loader lists nothing (LD_DEBUG=files)")
            return 77
        for name, command, stdin in (("--version", [program, "--version"], ""),
                                     ("--help", [program, "--help"], ""),
                                     ("a headless game", [program, "--headless", "--seed", "3"],
                                      GAME)):
            code, libraries, _ = loaded(command, work, stdin)
            window_only = [lib for lib in libraries if WINDOW_ONLY.search(os.path.basename(lib))]
            print(f"{name}: exit {code}, {len(libraries)} libraries: "
                  f"{' '.join(os.path.basename(lib) for lib in libraries)}")
            if code != 0:
                failures.append(f"{name} ended with {code}")
            if window_only:
                failures.append(f"{name} loads the window's {' '.join(window_only)}")
            if len(libraries) > MOST:
                failures.append(f"{name} loads {len(libraries)} libraries, more than {MOST}")

        # The program alone: headless plays, a window is refused with the reason.
        alone = os.path.join(work, "alone")
        os.mkdir(alone)
        shutil.copy2(program, alone)
        copy = os.path.join(alone, os.path.basename(program))
        played = subprocess.run([copy, "--headless", "--seed", "3"], cwd=alone,
                                input=GAME.encode(), capture_output=True, timeout=120)
        if played.returncode != 0 or b"tone " not in played.stdout:
            failures.append(f"the program alone did not play headless ({played.returncode})")
        windowed = subprocess.run([copy], cwd=alone, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=120,
                                  env={k: v for k, v in os.environ.items() if k != "DISPLAY"})
        said = windowed.stderr.decode(errors="replace")
        if windowed.returncode != 1 or "cannot load the window" not in said:
            failures.append(f"the program alone asked for a window: exit {windowed.returncode}, "
                            f"{said!r}")
        else:
            print(f"the program alone, asked for a window: {said.strip()}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print(f"FAILED: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
