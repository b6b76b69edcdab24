#!/usr/bin/env python3
"""Packs the hicolor icons into one Windows icon, each size kept as its PNG.

Usage: tools/windows/make_ico.py [ICONS-DIR [OUTPUT.ico]]
Defaults: dist/icons and dist/icons/tarvo-kels.ico. With --check, says
whether OUTPUT holds exactly those PNGs and exits 1 when it does not.
"""
import struct
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SIZES = (16, 24, 32, 48, 64, 128, 256)


def icon_bytes(icons):
    pngs = [(icons / f"{s}x{s}" / "tarvo-kels.png").read_bytes() for s in SIZES]
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = len(header) + 16 * len(pngs)
    entries = b""
    for size, png in zip(SIZES, pngs):
        # A width or height of 256 is written as 0; 32 bits per pixel, one plane.
        side = size % 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
    return header + entries + b"".join(pngs)


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    icons = Path(args[0]) if args else ROOT / "dist" / "icons"
    output = Path(args[1]) if len(args) > 1 else ROOT / "dist" / "icons" / "tarvo-kels.ico"
    wanted = icon_bytes(icons)
    if check:
        if output.read_bytes() != wanted:
            print(f"FAIL: {output} is not the icons of {icons}; run tools/windows/make_ico.py")
            return 1
        print(f"{output}: the {len(SIZES)} sizes of {icons}")
        return 0
    output.write_bytes(wanted)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
