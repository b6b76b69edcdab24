"""The Debian package, as a packager makes it: configured with the README's
line, `cpack -G DEB`, checked by lintian, installed by dpkg into a root of
its own and started there from its menu entry, then removed.

Usage: debian_package_test.py deb PATH-TO-TARVO
Exits 0 when every check holds, 1 with the reasons otherwise, 77 (skipped)
without lintian, which tools/packages.sh test installs.
"""

import configparser
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hosts", "window"))
from window_harness import Failure, Window, closed, run  # noqa: E402

SOURCE = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
APP_ID = "io.github.tarvo_kels.tarvo"


def ran(what, *args, **kwargs):
    done = subprocess.run(args, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        raise Failure(f"{what}: {' '.join(args)} ended with {done.returncode}: "
                      f"{(done.stderr or done.stdout).strip()[-800:]}")
    return done.stdout


def readme_line():
    """The packager's configure line from the README, without its folder."""
    readme = open(os.path.join(SOURCE, "README.md")).read()
    line = next((l for l in readme.splitlines() if "-DCMAKE_INSTALL_BINDIR=games" in l), None)
    if line is None:
        raise Failure("the README gives no packager's line with -DCMAKE_INSTALL_BINDIR=games")
    return [word for word in line.split() if word.startswith("-D")]


def test_deb(tarvo, workdir, xvfb):
    build = os.path.join(workdir, "build")
    ran("configure", "cmake", "-S", SOURCE, "-B", build, "-G", "Ninja", *readme_line())
    ran("build", "cmake", "--build", build, "--target", "tarvo", "-j", "4")
    ran("cpack", "cpack", "-G", "DEB", cwd=build)
    debs = glob.glob(os.path.join(build, "*.deb"))
    if len(debs) != 1:
        raise Failure(f"cpack made {debs}")
    deb = debs[0]
    # lintian says so when it runs as root; its verdict is in the tags.
    tags = [line for line in subprocess.run(["lintian", deb], capture_output=True,
                                            text=True).stdout.splitlines() if line[1:2] == ":"]
    errors = [tag for tag in tags if tag.startswith("E:")]
    if errors:
        raise Failure(f"lintian: {errors}")

    fields = ran("dpkg-deb", "dpkg-deb", "--field", deb, "Package", "Section", "Depends")
    if not re.search(r"^Section: games$", fields, re.M) or "libsdl2" not in fields:
        raise Failure(f"the package's fields: {fields}")
    # Its dependencies are met here, as on any machine that built it.
    ran("dpkg --no-act", "dpkg", "--no-act", "--force-not-root", "--log=/dev/null", "-i", deb)

    root = os.path.join(workdir, "root")
    admin = os.path.join(root, "var", "lib", "dpkg")
    for folder in ("info", "updates"):
        os.makedirs(os.path.join(admin, folder))
    open(os.path.join(admin, "status"), "w").close()
    dpkg = ["dpkg", f"--root={root}", "--force-not-root", "--force-depends", "--log=/dev/null"]
    ran("dpkg -i", *dpkg, "-i", deb)
    installed = set(ran("dpkg -L", *dpkg, "-L", "tarvo").split())
    wanted = {"/usr/games/tarvo", f"/usr/share/applications/{APP_ID}.desktop",
              f"/usr/share/metainfo/{APP_ID}.metainfo.xml", "/usr/share/man/man6/tarvo.6.gz",
              "/usr/share/doc/tarvo/copyright", "/usr/share/doc/tarvo/changelog.gz",
              "/usr/share/doc/tarvo/README.md", "/usr/share/doc/tarvo/differences.md",
              "/usr/share/doc/tarvo/headless.md"}
    if wanted - installed:
        raise Failure(f"not installed: {sorted(wanted - installed)}")
    manual = gzip.open(os.path.join(root, "usr/share/man/man6/tarvo.6.gz"), "rt").read()
    named = re.findall(r"^\.I (/\S+)$", manual.split(".SH \"SEE ALSO\"")[1], re.M)
    if sorted(named) != sorted(p for p in wanted if p.endswith(".md")):
        raise Failure(f"the manual's SEE ALSO names {named}")

    # From the menu entry: its Exec line, found on the path Debian gives games.
    entry = configparser.ConfigParser(interpolation=None)
    entry.read(os.path.join(root, "usr/share/applications", f"{APP_ID}.desktop"))
    command = entry["Desktop Entry"]["Exec"].split()
    program = shutil.which(command[0], path=os.path.join(root, "usr/games"))
    if program is None:
        raise Failure(f"the menu entry's {command[0]} is not in /usr/games")
    closed(Window(program, workdir, xvfb.display, command[1:]), "the installed game")

    ran("dpkg -r", *dpkg, "-r", "tarvo")
    left = [os.path.join(d, f) for d, _, files in os.walk(root) for f in files
            if not d.startswith(admin)]
    if left:
        raise Failure(f"removed, the package left {left}")
    warnings = sum(1 for tag in tags if tag.startswith("W:"))
    print(f"deb: {os.path.basename(deb)} made from the README's line, lintian: no errors, "
          f"{warnings} warnings; installed by dpkg, started from its menu entry, removed "
          "without a trace")


if __name__ == "__main__":
    if not shutil.which("lintian"):
        print("SKIPPED: no lintian (tools/packages.sh test installs it)")
        sys.exit(77)
    sys.exit(run({"deb": test_deb}))
