"""tarvo.exe carries its icon (the same PNGs as dist/icons/tarvo-kels.ico),
its version information (product Tarvo Kels, the project's version) and its
manifest (UTF-8 as the narrow code page) as resources.

Usage: resources_test.py TARVO.EXE   (77 when it is not there)
"""

import re
import struct
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def resources(exe):
    """{type: [data, ...]} of the PE file's resource section."""
    data = exe.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<HxxxxxxxxxxxxH", data, pe + 6)
    optional = pe + 24
    # PE32+: the data directories start 112 bytes in; the resource table is the third.
    rva, _ = struct.unpack_from("<II", data, optional + 112 + 2 * 8)
    table = optional + optional_size
    for i in range(sections):
        _, size, address, raw_size, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if address <= rva < address + max(size, raw_size):
            base = raw + rva - address
            break
    else:
        return {}

    def entries(offset):
        named, ids = struct.unpack_from("<HH", data, base + offset + 12)
        for k in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * k)
            yield name, target

    def leaves(target):
        if target & 0x80000000:
            for _, inner in entries(target & 0x7FFFFFFF):
                yield from leaves(inner)
        else:
            at, size = struct.unpack_from("<II", data, base + target)
            yield data[raw + at - address: raw + at - address + size]

    found = {}
    for kind, target in entries(0):
        found[kind] = list(leaves(target))
    return found


def main():
    exe = Path(sys.argv[1]) if len(sys.argv) == 2 else None
    if exe is None or not exe.exists():
        print(f"SKIPPED: no {exe}")
        return 77
    found = resources(exe)
    problems = []
    pngs = [(ROOT / "dist" / "icons" / f"{s}x{s}" / "tarvo-kels.png").read_bytes()
            for s in (16, 24, 32, 48, 64, 128, 256)]
    if sorted(found.get(RT_ICON, [])) != sorted(pngs):
        problems.append("the icons are not the PNGs of dist/icons")
    if len(found.get(RT_GROUP_ICON, [])) != 1:
        problems.append("no icon group")
    version = re.search(r"project\(tarvo VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text())[1]
    info = b"".join(found.get(RT_VERSION, []))
    for text in ("ProductName", "Tarvo Kels", "FileVersion", version, "tarvo.exe"):
        if text.encode("utf-16-le") not in info:
            problems.append(f"the version information has no {text!r}")
    manifest = b"".join(found.get(RT_MANIFEST, []))
    if b"<activeCodePage" not in manifest or b">UTF-8<" not in manifest:
        problems.append("the manifest does not make UTF-8 the code page")
    if problems:
        print("\n".join(f"FAIL: {p}" for p in problems))
        return 1
    print(f"resources: {len(pngs)} icons, version {version}, the UTF-8 manifest")
    return 0


if __name__ == "__main__":
    sys.exit(main())
