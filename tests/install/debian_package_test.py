"""The Debian package, as a packager makes it: configured with the README's
line, `cpack -G DEB`, checked by lintian (every tag, info and pedantic ones
too, but those kept for a reason below), installed by dpkg into a root of its
own: its fields, the hardened program, the AppStream metadata, the scalable
icon and the README's links checked there, started from its menu entry, then
removed.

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
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hosts", "window"))
from window_harness import Failure, Window, closed, run  # noqa: E402

SOURCE = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
APP_ID = "io.github.tarvo_kels.tarvo"
DOC = "/usr/share/doc/tarvo"
SVG = "/usr/share/icons/hicolor/scalable/apps/tarvo-kels.svg"

# The lintian tags this package keeps, each with why.
KEPT_TAGS = {
    ("spelling-error-in-binary", "upto up to"):
        "the second page of the instructions says \"upto\" as the original shows it",
}
# The README's links to the checkout's documents for its developers, which
# the package leaves out: the source's layout and the measurements made in it.
LEFT_OUT = {"HACKING.md", "docs/performance.md"}
# Addresses that reach nobody (RFC 2606 and 6761).
NOBODY = re.compile(r"(^|\.)(example\.(com|net|org)|example|invalid|test|localhost)$")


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


def source_has_word(word):
    pattern = re.compile(rf"\b{re.escape(word)}\b", re.I)
    for folder, _, files in os.walk(os.path.join(SOURCE, "src")):
        for name in files:
            with open(os.path.join(folder, name), errors="replace") as file:
                if pattern.search(file.read()):
                    return True
    return False


def lintian_problems(deb):
    """Every tag of lintian -i -I --pedantic but those kept for a reason; a
    misspelling that no source has is the compiler's packing of string pieces
    without terminators, read by lintian as one string."""
    out = subprocess.run(["lintian", "-i", "-I", "--pedantic", deb], capture_output=True,
                         text=True).stdout
    problems, kept = [], []
    for line in out.splitlines():
        tag = re.match(r"^([EWIPX]): ([^:\s]+)(?: [a-z]+)?: (\S+) ?(.*?)(?: \[[^]]*\])?$", line)
        if not tag:
            continue
        name, context = tag[3], tag[4]
        if (name, context) in KEPT_TAGS or (name == "spelling-error-in-binary"
                                            and not source_has_word(context.split()[0])):
            kept.append(f"{name} {context}")
        else:
            problems.append(f"lintian: {line}")
    return problems, kept


def png_size(path):
    with open(path, "rb") as file:
        return struct.unpack(">II", file.read(24)[16:24])


def field_problems(fields, root):
    problems = []
    homepage = fields.get("Homepage", "")
    if not homepage.startswith("https://"):
        problems.append(f"the package's Homepage is {homepage!r}")
    maintainer = re.match(r"^[^<>@]+ <[^@<>\s]+@([^<>\s]+)>$", fields.get("Maintainer", ""))
    if not maintainer or NOBODY.search(maintainer[1].lower()):
        problems.append(f"the package's Maintainer is {fields.get('Maintainer')!r}")
    changelog = gzip.open(os.path.join(root, DOC.lstrip("/"), "changelog.gz"), "rt").read()
    signed = re.findall(r"^ -- (.+?)  ", changelog, re.M)
    if signed != [fields.get("Maintainer")]:
        problems.append(f"the changelog is signed by {signed}, not the Maintainer")
    return problems


def hardening_problems(program, what="program"):
    """What dpkg-buildflags' hardening=+all gives: position-independent, relro
    with bindnow, stack protector, fortified libc calls; no .comment left."""
    elf = ran("readelf", "readelf", "-h", "-l", "-d", "-S", "-W", "--dyn-syms", program)
    wanted = {"position-independent": r"Type:\s+DYN", "relro": r"\bGNU_RELRO\b",
              "bindnow": r"\(FLAGS(_1)?\)\s+.*\bNOW\b|\bBIND_NOW\b",
              "stack protector": r"\b__stack_chk_fail\b", "fortified calls": r"\b__\w+_chk\b@"}
    problems = [f"the installed {what} is not built with {flag}"
                for flag, pattern in wanted.items() if not re.search(pattern, elf)]
    if re.search(r"\] \.comment\s", elf):
        problems.append(f"the installed {what} keeps its .comment section")
    return problems


def readme_links(root):
    """The README's relative links and pictures, without their anchors."""
    readme = open(os.path.join(root, DOC.lstrip("/"), "README.md")).read()
    links = re.findall(r'<img src="([^"]+)"', readme) + re.findall(r"\]\(([^)\s]+)\)", readme)
    return sorted({link.split("#")[0] for link in links
                   if not re.match(r"^([a-z]+:|#)", link)})


def readme_problems(root):
    links = readme_links(root)
    pictures = [link for link in links if link.endswith(".png")]
    problems = [] if pictures else ["the installed README shows no picture"]
    for link in links:
        if link not in LEFT_OUT and not os.path.isfile(os.path.join(root, DOC.lstrip("/"), link)):
            problems.append(f"the installed README's {link} is not in the package")
    return problems


def appstream_problems(root, homepage):
    metainfo = os.path.join(root, f"usr/share/metainfo/{APP_ID}.metainfo.xml")
    done = subprocess.run(["appstreamcli", "validate", "--pedantic", "--no-net", metainfo],
                          capture_output=True, text=True)
    said = [line for line in done.stdout.splitlines() if re.match(r"^[A-Z]: ", line)]
    problems = [f"appstreamcli validate --pedantic: {line}" for line in said]
    if done.returncode != 0 and not said:
        problems.append(f"appstreamcli validate ended with {done.returncode}: {done.stderr}")
    component = ElementTree.parse(metainfo).getroot()
    urls = {url.get("type"): url.text for url in component.findall("url")}
    if not homepage or urls.get("homepage") != homepage:
        problems.append(f"the metadata's homepage {urls.get('homepage')} is not the package's "
                        f"{homepage}")
    if not (urls.get("bugtracker") or "").startswith("https://"):
        problems.append(f"the metadata's bug tracker is {urls.get('bugtracker')}")
    developer = component.findtext("developer_name") or component.findtext("developer/name")
    if not (developer or "").strip():
        problems.append("the metadata names no developer")
    shots = component.findall("screenshots/screenshot")
    defaults = [shot.get("type") for shot in shots].count("default")
    if defaults != 1:
        problems.append(f"the metadata has {len(shots)} screenshots, {defaults} of them the "
                        "default")
    pictures = {os.path.basename(link): link for link in readme_links(root)
                if link.endswith(".png")}
    for shot in shots:
        image = shot.find("image")
        url = image.text if image is not None else ""
        name = os.path.basename(url)
        if not url.startswith("https://") or name not in pictures:
            problems.append(f"the screenshot {url} is not one of the README's pictures "
                            f"{sorted(pictures)}")
            continue
        size = png_size(os.path.join(root, DOC.lstrip("/"), pictures[name]))
        if (image.get("width"), image.get("height")) != tuple(str(n) for n in size):
            problems.append(f"the screenshot {name} says "
                            f"{image.get('width')}x{image.get('height')}, the picture is "
                            f"{size[0]}x{size[1]}")
        if not (shot.findtext("caption") or "").strip():
            problems.append(f"the screenshot {name} has no caption")
    return problems


def icon_problems(root, entry):
    path = os.path.join(root, SVG.lstrip("/"))
    if not os.path.isfile(path):
        return [f"no scalable icon {SVG}"]
    problems = []
    if ElementTree.parse(path).getroot().tag != "{http://www.w3.org/2000/svg}svg":
        problems.append(f"{SVG} is not an SVG picture")
    committed = os.path.join(SOURCE, "dist/icons/scalable/tarvo-kels.svg")
    if open(path, "rb").read() != open(committed, "rb").read():
        problems.append(f"{SVG} is not dist/icons/scalable/tarvo-kels.svg")
    if os.path.basename(SVG) != entry["Icon"] + ".svg":
        problems.append(f"the menu entry's icon {entry['Icon']} is not the scalable one")
    return problems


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
    problems, kept = lintian_problems(deb)

    fields = dict(re.findall(r"^(\S+): (.*)$", ran("dpkg-deb", "dpkg-deb", "--field", deb), re.M))
    if fields.get("Section") != "games" or "libsdl2" not in fields.get("Depends", ""):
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
              f"{DOC}/copyright", f"{DOC}/changelog.gz", f"{DOC}/README.md",
              f"{DOC}/docs/differences.md", f"{DOC}/docs/headless.md", SVG}
    if wanted - installed:
        problems.append(f"not installed: {sorted(wanted - installed)}")
    manual = gzip.open(os.path.join(root, "usr/share/man/man6/tarvo.6.gz"), "rt").read()
    named = re.findall(r"^\.I (/\S+)$", manual.split(".SH \"SEE ALSO\"")[1], re.M)
    if sorted(named) != sorted(p for p in wanted if p.endswith(".md")):
        problems.append(f"the manual's SEE ALSO names {named}")

    # From the menu entry: its Exec line, found on the path Debian gives games.
    entry = configparser.ConfigParser(interpolation=None)
    entry.read(os.path.join(root, "usr/share/applications", f"{APP_ID}.desktop"))
    problems += field_problems(fields, root)
    problems += hardening_problems(os.path.join(root, "usr/games/tarvo"))
    # The window, loaded by the program only for a window, in a folder of the game's own.
    modules = [p for p in installed if p.endswith("/tarvo-kels/tarvo-window.so")]
    if len(modules) != 1 or not modules[0].startswith("/usr/lib/"):
        problems.append(f"the window module is installed as {modules}")
    else:
        problems += hardening_problems(root + modules[0], "window module")
    problems += appstream_problems(root, fields.get("Homepage"))
    problems += icon_problems(root, entry["Desktop Entry"])
    problems += readme_problems(root)
    if problems:
        raise Failure("\n  " + "\n  ".join(problems))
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
    print(f"deb: {os.path.basename(deb)} made from the README's line, lintian -i -I --pedantic: "
          f"no tag but {kept or 'none'}, kept; hardened, its fields, metadata, scalable icon and "
          "README's pictures in place; installed by dpkg, started from its menu entry, removed "
          "without a trace")


if __name__ == "__main__":
    if not shutil.which("lintian"):
        print("SKIPPED: no lintian (tools/packages.sh test installs it)")
        sys.exit(77)
    sys.exit(run({"deb": test_deb}))
