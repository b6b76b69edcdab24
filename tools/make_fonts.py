#!/usr/bin/env python3
"""Generates src/platform/font_data.cpp from font data that Debian ships.

  8x8:          the PC's own 8x8 character set, tools/pc-8x8.txt; codes it
                marks missing come from the VGA 8x8 console fonts as 8x16 does.
  8x16:         the VGA console fonts of console-setup-linux
                (/usr/share/consolefonts/*-VGA8.psf.gz, *-VGA16.psf.gz),
                mapped to code page 437 through their Unicode tables.
  stroked:      the Hershey fonts of hershey-fonts-data
                (/usr/share/hershey-fonts): triplex roman for font 1,
                simplex roman for font 2.

The stroked fonts get a scale per size and a fitted advance per character, so
that the game's texts sit where their coordinates intend: prompts centred in
the prompt strip, the title inside its box, key letters inside their squares.

Usage: tools/make_fonts.py [OUTPUT]   (default src/platform/font_data.cpp)
"""

import glob
import gzip
import os
import struct
import sys
from fractions import Fraction
import math
import random
from math import gcd

CONSOLE_FONTS = "/usr/share/consolefonts"
HERSHEY_FONTS = "/usr/share/hershey-fonts"
HERSHEY_COPYRIGHT = "/usr/share/doc/hershey-fonts-data/copyright"
PC_8X8 = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pc-8x8.txt")

# ---------------------------------------------------------------------------
# Code page 437

# 01h-1Fh and 7Fh show as symbols on the PC, not as control characters.
CP437_LOW = "\u0000☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
# Code points that console fonts use for the same symbol.
CP437_ALTERNATIVES = {0x10: [0x25B6], 0x11: [0x25C0]}
BLANK_CODES = {0x00, 0x20, 0xFF}


def cp437_unicode(code):
    if code < 0x20:
        return ord(CP437_LOW[code])
    if code == 0x7F:
        return 0x2302
    return ord(bytes([code]).decode("cp437"))


# Glyphs that no VGA console font has, drawn here in the VGA 8x8 style.
HAND_DRAWN_8X8 = {
    0x9E: ["######..",
           ".##..##.",
           ".#####..",
           ".##..#..",
           ".##.####",
           ".##..##.",
           "####..##",
           "........"],
    0xA9: ["........",
           "........",
           "........",
           "#######.",
           "##......",
           "##......",
           "........",
           "........"],
    0xEC: ["........",
           "........",
           ".###.##.",
           "##.##.##",
           "##.##.##",
           ".##.###.",
           "........",
           "........"],
    0xEF: ["........",
           ".#####..",
           "##...##.",
           "##...##.",
           "##...##.",
           "##...##.",
           "##...##.",
           "........"],
    0xF0: ["........",
           "#######.",
           "........",
           "#######.",
           "........",
           "#######.",
           "........",
           "........"],
}


def load_psf(path):
    """Returns (height, glyphs, {code point: glyph index}) of an 8-wide PSF1/PSF2 font."""
    data = gzip.open(path).read()
    table = {}
    if data[:2] == b"\x36\x04":
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        glyphs = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
        if mode & 2:
            rest = data[4 + count * height:]
            index, in_sequence = 0, False
            for (u,) in struct.iter_unpack("<H", rest[:len(rest) // 2 * 2]):
                if u == 0xFFFF:
                    index, in_sequence = index + 1, False
                elif u == 0xFFFE:
                    in_sequence = True
                elif not in_sequence and index < count:
                    table.setdefault(u, index)
        return height, glyphs, table
    if data[:4] != b"\x72\xb5\x4a\x86":
        raise ValueError(f"{path}: not a PSF font")
    _, header_size, flags, count, size, height, width = struct.unpack("<7I", data[4:32])
    if width != 8:
        raise ValueError(f"{path}: {width} pixels wide")
    glyphs = [data[header_size + i * size:header_size + (i + 1) * size] for i in range(count)]
    if flags & 1:
        rest = data[header_size + count * size:]
        index, i = 0, 0
        while i < len(rest) and index < count:
            j = i
            while j < len(rest) and rest[j] not in (0xFE, 0xFF):
                j += 1
            for ch in rest[i:j].decode("utf-8"):
                table.setdefault(ord(ch), index)
            while j < len(rest) and rest[j] != 0xFF:  # skip combining sequences
                j += 1
            index, i = index + 1, j + 1
    return height, glyphs, table


def font_glyph(font, code):
    """The font's non-blank glyph for a CP437 code, or None."""
    _, glyphs, table = font
    for u in [cp437_unicode(code)] + CP437_ALTERNATIVES.get(code, []):
        if u in table and any(glyphs[table[u]]):
            return glyphs[table[u]]
    return None


def build_cp437_set(suffix, height, hand_drawn):
    """256 glyphs from the VGA fonts with the best coverage; returns (glyphs, sources)."""
    paths = sorted(glob.glob(os.path.join(CONSOLE_FONTS, f"*-{suffix}.psf.gz")))
    fonts = {os.path.basename(p): load_psf(p) for p in paths}
    fonts = {n: f for n, f in fonts.items() if f[0] == height}
    wanted = [c for c in range(256) if c not in BLANK_CODES]

    def coverage(name):
        return sum(font_glyph(fonts[name], c) is not None for c in wanted)

    order = sorted(fonts, key=lambda n: (-coverage(n), n))
    glyphs, used = [], []
    for code in range(256):
        if code in BLANK_CODES:
            glyphs.append(bytes(height))
            continue
        for name in order:
            g = font_glyph(fonts[name], code)
            if g is not None:
                glyphs.append(bytes(g))
                if name not in used:
                    used.append(name)
                break
        else:
            if code not in hand_drawn:
                raise SystemExit(f"no {suffix} glyph for code {code:02X}h")
            rows = hand_drawn[code]
            glyphs.append(bytes(int(r.replace("#", "1").replace(".", "0"), 2) for r in rows))
    return glyphs, used


def load_pc_8x8(path):
    """{code: 8 rows} of the PC's character set; codes marked missing are left out."""
    glyphs = {}
    for line in open(path, encoding="utf-8"):
        fields = line.split()
        if not fields or fields[0].startswith("#") or fields[1] == "missing":
            continue
        rows = bytes(int(f, 16) for f in fields[1:9])
        if len(rows) != 8:
            raise SystemExit(f"{path}: code {fields[0]} has {len(rows)} rows")
        glyphs[int(fields[0], 16)] = rows
    return glyphs


def centre_dot(glyph):
    """Moves the lit pixels of a small dot glyph to the middle of the cell."""
    rows = [r for r in range(len(glyph)) if glyph[r]]
    bits = 0
    for r in rows:
        bits |= glyph[r]
    cols = [c for c in range(8) if bits >> (7 - c) & 1]
    shift = (8 - len(cols)) // 2 - cols[0]
    out = bytearray(glyph)
    for r in rows:
        out[r] = (glyph[r] << -shift if shift < 0 else glyph[r] >> shift) & 0xFF  # bit 7 is leftmost
    return bytes(out)


# ---------------------------------------------------------------------------
# Hershey fonts


def load_jhf(path):
    """Returns [(left, right, strokes)] for codes 32.., strokes as lists of (x, y)."""
    records, current = [], ""
    for line in open(path, encoding="ascii").read().splitlines():
        if current and len(current) < 8 + 2 * int(current[5:8]):
            current += line  # a record continued on the next line
            continue
        if current:
            records.append(current)
        current = line
    if current:
        records.append(current)
    glyphs = []
    for record in records:
        count = int(record[5:8])
        body = record[8:8 + 2 * count]
        left, right = ord(body[0]) - 82, ord(body[1]) - 82
        strokes, stroke = [], []
        for k in range(1, count):
            pair = body[2 * k:2 * k + 2]
            if pair == " R":
                if stroke:
                    strokes.append(stroke)
                stroke = []
            else:
                stroke.append((ord(pair[0]) - 82, ord(pair[1]) - 82))
        if stroke:
            strokes.append(stroke)
        xs = [x for s in strokes for x, _ in s]
        if xs and right - left <= max(xs) - min(xs):
            # A record whose bounds do not hold its strokes (triplex 'J'):
            # mirror the left bound, which is sound.
            right = -left
        glyphs.append((left, right, strokes))
    return glyphs


class StrokeFont:
    """A Hershey font prepared for the game: coordinates in half units.

    A point's x is measured from the pen position of its character, with the
    glyph centred in its (fitted) advance; y is measured down from the font's
    top line. Pixel offsets are round-half-up of half units times the scale.
    """

    def __init__(self, name, path, top, bottom, scales):
        self.name = name
        self.source = os.path.basename(path)
        self.top = top        # font units: the line placed at the text's y
        self.bottom = bottom  # font units: the lowest descender
        self.scales = scales  # pixels per font unit for sizes 1..10
        self.glyphs = {}
        for i, glyph in enumerate(load_jhf(path)[:95]):
            self.glyphs[chr(32 + i)] = glyph
        self.hershey = {c: 2 * (g[1] - g[0]) for c, g in self.glyphs.items()}
        self.advance = dict(self.hershey)

    def points(self, ch):
        """Strokes of a character in half units relative to its pen position."""
        left, right, strokes = self.glyphs[ch]
        shift = self.advance[ch] // 2 - (left + right)
        return [[(shift + 2 * x, 2 * (y - self.top)) for x, y in s] for s in strokes]

    def x_extent(self, ch):
        xs = [x for s in self.points(ch) for x, _ in s]
        return (min(xs), max(xs)) if xs else None

    def y_extent(self, text):
        ys = [y for ch in text for s in self.points(ch) for _, y in s]
        return min(ys), max(ys)


def to_pixels(half_units, scale):
    """Round half up of half_units * scale / 2 (scale a Fraction)."""
    num, den = scale.numerator, scale.denominator
    return (half_units * num + den) // (2 * den)


def layout(font, size, x, y, text):
    """Pixel width and the extents of the visible strokes of a text."""
    scale = font.scales[size - 1]
    pen, lo, hi = 0, None, None
    for ch in text:
        ext = font.x_extent(ch)
        if ext:
            lo = pen + ext[0] if lo is None else min(lo, pen + ext[0])
            hi = pen + ext[1] if hi is None else max(hi, pen + ext[1])
        pen += font.advance[ch]
    width = to_pixels(pen, scale)
    top, bottom = font.y_extent(text)
    return {
        "width": width,
        "minx": x + to_pixels(lo, scale), "maxx": x + to_pixels(hi, scale),
        "miny": y + to_pixels(top, scale), "maxy": y + to_pixels(bottom, scale),
    }


# The scale of each stroked font: pixels per font unit at size 4, BGI's
# natural size, times a factor per size. Sizes 1 to 3 shrink less than
# linearly so that small text stays legible.
SIZE_FACTORS = [Fraction(1, 2), Fraction(5, 8), Fraction(4, 5)] + [Fraction(n, 4) for n in range(4, 11)]
TRIPLEX_SCALE = Fraction(1)     # at size 4
SMALL_SCALE = Fraction(7, 20)   # at size 4; size 5 gives 7/16


class Target:
    """A line of text that must sit in a box: pieces (text, x, y) at one size.

    centred: "both" asks that the margins by the width query and by the
    visible strokes each differ by at most MARGIN_SLACK; "strokes" only the
    latter; None asks nothing but the box.
    """

    def __init__(self, pieces, size, box, centred):
        self.pieces, self.size, self.box, self.centred = pieces, size, box, centred


MARGIN_SLACK = 4
STRIP = (8, 179, 176, 195)
PROMPT_Y, PROMPT_SIZE = 181, 5
PROMPTS = [
    ("Click When Ready", 31), ("[Play] [Options] [Quit]", 13), ("   [Play]  [Options]   ", 8),
    ("Press Enter To Begin", 16), ("S=Snd M=Mouse Q=Quit", 16), ("S=Sound  Q=Quit", 35),
    ("[Y] Quit Round [N]", 29), ("[Y] Play Again [N]", 29), ("  Play Level [2] [3]  ", 15),
    ("[Sound] [B] [Keyboard]", 13), (" [Snd/Kbd] [Quit/Boss] ", 8),
    ("  [Sound]  [Keyboard]  ", 8), ("    [Quit]   [Boss]    ", 8),
    ("[Y] Redefine Keys [N]", 16), ("[Y] Reset Keys [N]", 27), ("Press Enter When Done", 11),
    (" Play Level [1] [2/3] ", 15), ("Play Level [1] [2] [3]", 15), ("[Y] Keep Mouse [N]", 27),
    ("[Y] Instructions [N]", 22), ("Click Any Button", 35), ("Please Read Window ", 23),
    ("[A-->] [accepts] [<--Z]", 11), ("   [A-->]     [okay]   ", 8),
    ("Enter name / initials", 16),
]
PROMPT_PAIR = [("[Y] Repeat", 11), ("Sequence [N]", 86)]
SMALL_TARGETS = [Target([(t, x, PROMPT_Y)], PROMPT_SIZE, STRIP, "both") for t, x in PROMPTS] + [
    Target([(t, x, PROMPT_Y) for t, x in PROMPT_PAIR], PROMPT_SIZE, STRIP, "both")]

TITLE_BOX = (8, 3, 176, 49)
TITLE_SIZE = 3
TITLE_LINES = [("T A R V O", 17, 3), ("K E L S . . .", 25, 22)]
PANEL = (5, 52, 179, 175)
CREDIT = ("Vendrill Software", 12, 153)
TRIPLEX_TARGETS = [Target([line], TITLE_SIZE, TITLE_BOX, "strokes") for line in TITLE_LINES] + [
    Target([CREDIT], 1, PANEL, None)]

# Characters that may join their neighbours of this set ("-->", "<--", "==").
JOINING = "-<>="
ANNEAL_STEPS = 30000
ANNEAL_TRIES = 8
FINAL_PULL = 40.0


def line_pixels(x0, y0, x1, y1):
    """The pixels of a 1-pixel line (Bresenham)."""
    dx, dy = abs(x1 - x0), -abs(y1 - y0)
    sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
    err, out = dx + dy, []
    while True:
        out.append((x0, y0))
        if x0 == x1 and y0 == y1:
            return out
        e2 = 2 * err
        if e2 >= dy:
            err, x0 = err + dy, x0 + sx
        if e2 <= dx:
            err, y0 = err + dx, y0 + sy


_touch_cache = {}


def pair_touches(font, size, a, b, pen):
    """Whether the strokes of character b drawn after a (a at pen) touch a's."""
    scale = font.scales[size - 1]
    period = 2 * scale.denominator // gcd(scale.numerator, 2 * scale.denominator)
    key = (font.name, size, a, b, font.advance[a], font.advance[b], pen % period)
    if key not in _touch_cache:
        def pixels(ch, at):
            out = set()
            for stroke in font.points(ch):
                stroke = stroke * 2 if len(stroke) == 1 else stroke
                for (x1, y1), (x2, y2) in zip(stroke, stroke[1:]):
                    out.update(line_pixels(to_pixels(at + x1, scale), to_pixels(y1, scale),
                                           to_pixels(at + x2, scale), to_pixels(y2, scale)))
            return out
        first = pixels(a, pen % period)
        second = pixels(b, pen % period + font.advance[a])
        _touch_cache[key] = any((x + dx, y + dy) in second
                                for x, y in first for dx in (-1, 0, 1) for dy in (-1, 0, 1))
    return _touch_cache[key]


def crowding(font, size, text):
    """The number of neighbouring characters whose strokes touch."""
    pen, count = 0, 0
    for i in range(len(text) - 1):
        a, b = text[i], text[i + 1]
        if font.x_extent(a) and font.x_extent(b) and not (a in JOINING and b in JOINING):
            count += pair_touches(font, size, a, b, pen)
        pen += font.advance[a]
    return count


def outside(lay, box):
    x1, y1, x2, y2 = box
    return (max(0, x1 - lay["minx"]) + max(0, lay["maxx"] - x2) +
            max(0, y1 - lay["miny"]) + max(0, lay["maxy"] - y2))


def evaluate(font, target):
    """(margin differences, gap residuals, broken): what the target's layout shows."""
    x1, _, x2, _ = target.box
    lays = [layout(font, target.size, x, y, text) for text, x, y in target.pieces]
    broken = sum(outside(lay, target.box) for lay in lays)
    broken += sum(crowding(font, target.size, text) for text, _, _ in target.pieces)
    (first_text, first_x, _), (last_text, last_x, _) = target.pieces[0], target.pieces[-1]
    end = last_x + lays[-1]["width"] - 1
    diffs = []
    if target.centred == "both":
        diffs.append((first_x - x1) - (x2 - end))
    if target.centred:
        left = first_x if first_text[0] == " " else lays[0]["minx"]
        right = end if last_text[-1] == " " else lays[-1]["maxx"]
        diffs.append((left - x1) - (x2 - right))
    broken += sum(max(0, abs(e) - MARGIN_SLACK) for e in diffs)
    gaps = []
    for (ta, xa, _), (tb, xb, _), la, lb in zip(target.pieces, target.pieces[1:], lays, lays[1:]):
        # Pieces on one line end before the next begins, with a blank column,
        # and the gap between them should read as one blank.
        broken += max(0, xa + la["width"] - xb) + max(0, la["maxx"] + 2 - xb)
        gaps.append(lb["minx"] - la["maxx"] - word_gap(font, target.size, ta[-1], tb[0]))
    return diffs, gaps, broken


def word_gap(font, size, a, b):
    """The pixel distance from a's last stroke to b's first in the text "a b"."""
    half_units = font.advance[a] - font.x_extent(a)[1] + font.advance[" "] + font.x_extent(b)[0]
    return to_pixels(half_units, font.scales[size - 1])


def fit_chars(targets):
    texts = [t for target in targets for t, _, _ in target.pieces]
    chars = sorted({ch for t in texts for ch in t})
    uses = {c: sum(t.count(c) for t in texts) for c in chars}
    return chars, uses


# Letters and digits keep their proportions; blanks and signs may give more.
def pull_weight(ch):
    return 5.0 if ch.isalnum() else 0.5


def linear_terms(font, size, text, x):
    """Linear forms ({char: coefficient}, constant) in the advances, in pixels,
    of a text's width, first and last visible stroke, taking the glyph shift
    as half the advance."""
    s = float(font.scales[size - 1]) / 2
    vis = [i for i, ch in enumerate(text) if font.x_extent(ch)]

    def glyph_edge(i, side):
        ch = text[i]
        coef = dict(pen_at(i))
        coef[ch] = coef.get(ch, 0) + 0.5
        left, right, _ = font.glyphs[ch]
        xs = [p[0] for st in font.glyphs[ch][2] for p in st]
        edge = (2 * min(xs) if side == "lo" else 2 * max(xs)) - (left + right)
        return {c: v * s for c, v in coef.items()}, x + edge * s

    def pen_at(i):
        out = {}
        for ch in text[:i]:
            out[ch] = out.get(ch, 0) + 1
        return out

    width = ({c: v * s for c, v in pen_at(len(text)).items()}, 0.0)
    return width, glyph_edge(vis[0], "lo"), glyph_edge(vis[-1], "hi")


def solve(rows, n):
    """Least squares of rows (coefficients list, constant): minimise sum (a.x + c)^2."""
    ata = [[0.0] * n for _ in range(n)]
    atb = [0.0] * n
    for coef, const in rows:
        nz = [(i, v) for i, v in enumerate(coef) if v]
        for i, vi in nz:
            atb[i] -= vi * const
            for j, vj in nz:
                ata[i][j] += vi * vj
    for col in range(n):  # Gaussian elimination with partial pivoting
        pivot = max(range(col, n), key=lambda r: abs(ata[r][col]))
        ata[col], ata[pivot] = ata[pivot], ata[col]
        atb[col], atb[pivot] = atb[pivot], atb[col]
        for r in range(n):
            if r != col and ata[r][col]:
                f = ata[r][col] / ata[col][col]
                ata[r] = [a - f * b for a, b in zip(ata[r], ata[col])]
                atb[r] -= f * atb[col]
    return [atb[i] / ata[i][i] for i in range(n)]


def least_squares_start(font, targets, chars, uses):
    """Advances that centre the targets in the least-squares sense, with the pull."""
    index = {c: i for i, c in enumerate(chars)}
    n = len(chars) + 1  # the common ratio is the last unknown
    rows = []

    def row(terms, const, weight=1.0):
        coef = [0.0] * n
        for c, v in terms.items():
            coef[index[c]] += v * weight
        rows.append((coef, const * weight))

    def combine(*parts):
        out, const = {}, 0.0
        for sign, (terms, c) in parts:
            for ch, v in terms.items():
                out[ch] = out.get(ch, 0) + sign * v
            const += sign * c
        return out, const

    for target in targets:
        if not target.centred:
            continue
        x1, _, x2, _ = target.box
        (ft, fx, _), (lt, lx, _) = target.pieces[0], target.pieces[-1]
        _, first_lo, _ = linear_terms(font, target.size, ft, fx)
        last_w, _, last_hi = linear_terms(font, target.size, lt, lx)
        end = combine((1, last_w), (1, ({}, lx - 1.0)))
        right_strokes = end if lt[-1] == " " else last_hi
        left_strokes = ({}, float(fx)) if ft[0] == " " else first_lo
        if target.centred == "both":
            terms, c = combine((1, end), (1, ({}, fx - x1 - x2)))
            row(terms, c)
        terms, c = combine((1, left_strokes), (1, right_strokes), (1, ({}, -x1 - x2)))
        row(terms, c)
    for c in chars:
        coef = [0.0] * n
        w = (pull_weight(c) * uses[c]) ** 0.5
        coef[index[c]] = w / font.hershey[c]
        coef[-1] = -w
        rows.append((coef, 0.0))
    solution = solve(rows, n)
    for c in chars:
        lo, hi = advance_bounds(font, c)
        font.advance[c] = min(hi, max(lo, round(solution[index[c]])))
    return solution[-1]


def advance_bounds(font, ch):
    """Within a third of Hershey's advance."""
    h = font.hershey[ch]
    return -(-2 * h // 3), (4 * h) // 3


def fit_advances(font, targets):
    """Fits the advances of the characters of the targets.

    A least-squares solution of the centring, with a pull of every advance
    towards one common ratio of Hershey's, is refined on the real, rounded
    layout: no target may break its limits and the margins are balanced.
    Characters outside the targets take the common ratio.
    """
    chars, uses = fit_chars(targets)
    ratio = least_squares_start(font, targets, chars, uses)
    by_char = {c: [t for t in targets if any(c in p[0] for p in t.pieces)] for c in chars}
    own_chars = {id(t): sorted({c for p in t.pieces for c in p[0]}) for t in targets}
    cache = {}

    def target_cost(target):
        key = (id(target), tuple(font.advance[c] for c in own_chars[id(target)]))
        if key not in cache:
            diffs, gaps, broken = evaluate(font, target)
            cache[key] = sum(e * e for e in diffs) + 0.5 * sum(g * g for g in gaps) + 1000.0 * broken
        return cache[key]

    strength = [1.0]

    def pull(c):
        return strength[0] * pull_weight(c) * uses[c] * (font.advance[c] / font.hershey[c] - ratio) ** 2

    def cost_of(changed):
        return sum(target_cost(t) for t in {id(t): t for c in changed for t in by_char[c]}.values()) + \
            sum(pull(c) for c in changed)

    def try_move(move):
        changed = [c for c, _ in move]
        if any(not (advance_bounds(font, c)[0] <= font.advance[c] + d <= advance_bounds(font, c)[1])
               for c, d in move):
            return False
        before = cost_of(changed)
        for c, d in move:
            font.advance[c] += d
        if cost_of(changed) < before - 1e-9:
            return True
        for c, d in move:
            font.advance[c] -= d
        return False

    def descend():
        improved = True
        while improved:
            improved = False
            for c in chars:
                for d in (-2, -1, 1, 2):
                    improved |= try_move([(c, d)])
            for i, a in enumerate(chars):
                for b in chars[i + 1:]:
                    for d in (-1, 1):
                        improved |= try_move([(a, d), (b, -d)])

    def whole_cost():
        return sum(target_cost(t) for t in targets) + sum(pull(c) for c in chars)

    def anneal(seed):
        rng = random.Random(seed)
        current = whole_cost()
        best, best_cost = dict(font.advance), current
        for step in range(ANNEAL_STEPS):
            temperature = 50.0 * (1 - step / ANNEAL_STEPS) + 0.01
            move = [(rng.choice(chars), rng.choice((-2, -1, 1, 2)))]
            if rng.random() < 0.5:
                move.append((rng.choice(chars), -move[0][1]))
            if len({c for c, _ in move}) < len(move) or any(
                    not (advance_bounds(font, c)[0] <= font.advance[c] + d <= advance_bounds(font, c)[1])
                    for c, d in move):
                continue
            changed = [c for c, _ in move]
            before = cost_of(changed)
            for c, d in move:
                font.advance[c] += d
            delta = cost_of(changed) - before
            if delta > 0 and rng.random() >= math.exp(-delta / temperature):
                for c, d in move:
                    font.advance[c] -= d
                continue
            current += delta
            if current < best_cost - 1e-9:
                best, best_cost = dict(font.advance), current
        font.advance.update(best)

    # Greedy descent, then annealing to get out of places where every small
    # step breaks a limit, then a harder pull towards the common ratio wherever
    # no limit objects. The seeds are fixed, so the output is reproducible.
    start = dict(font.advance)
    for seed in range(437, 437 + ANNEAL_TRIES):
        font.advance.update(start)
        strength[0] = 1.0
        descend()
        anneal(seed)
        strength[0] = FINAL_PULL
        descend()
        if total_cost(font, targets)[1] == 0:
            break
    for c in font.advance:
        if c not in uses:
            font.advance[c] = round(font.hershey[c] * ratio)
    return ratio


def total_cost(font, targets):
    cost, broken = 0.0, 0
    for target in targets:
        diffs, gaps, b = evaluate(font, target)
        cost += sum(e * e for e in diffs) + 0.5 * sum(g * g for g in gaps)
        broken += b
    return cost, broken


def report(font, targets):
    cost, broken = total_cost(font, targets)
    print(f"{font.name}: margin cost {cost:.1f}, limits broken {broken}", file=sys.stderr)
    for target in targets:
        diffs, gaps, b = evaluate(font, target)
        for text, x, y in target.pieces:
            lay = layout(font, target.size, x, y, text)
            print(f"  {text!r:26} x {x:3} w {lay['width']:3} strokes {lay['minx']}..{lay['maxx']}"
                  f" y {lay['miny']}..{lay['maxy']}", file=sys.stderr)
        print(f"    margin differences {diffs} gaps {gaps} broken {b}", file=sys.stderr)
    for c in sorted(font.advance):
        h, a = font.hershey[c], font.advance[c]
        print(f"  {c!r}: {h / 2:g} -> {a / 2:g} ({100 * a / h:.0f}%)", file=sys.stderr)


# ---------------------------------------------------------------------------
# Output


def acknowledgements():
    """The acknowledgements that the Hershey fonts' licence asks to distribute."""
    lines = open(HERSHEY_COPYRIGHT, encoding="utf-8").read().splitlines()
    first = next(i for i, l in enumerate(lines) if "- The Hershey Fonts" in l)
    last = next(i for i, l in enumerate(lines) if "(mit-eddie" in l)
    block = [l.expandtabs(4).rstrip() for l in lines[first:last + 1]]
    indent = min(len(l) - len(l.lstrip()) for l in block)
    return [l[indent:] for l in block]


def c_bytes(data):
    return "{" + ", ".join(f"0x{b:02X}" for b in data) + "}"


def emit_stroke_font(out, ident, font):
    segments, glyphs = [], []
    for i in range(95):
        ch = chr(32 + i)
        first = len(segments)
        for stroke in font.points(ch):
            if len(stroke) == 1:
                stroke = stroke * 2
            for (x1, y1), (x2, y2) in zip(stroke, stroke[1:]):
                segments.append((x1, y1, x2, y2))
        glyphs.append((first, len(segments) - first, font.advance[ch], ch))
    out.append(f"// {font.name}: {font.source}; y from the top line, x from the pen position.")
    out.append(f"constexpr StrokeSegment k{ident}Segments[] = {{")
    for s in segments:
        out.append("    {%d, %d, %d, %d}," % s)
    out.append("};")
    out.append(f"constexpr StrokeGlyph k{ident}Glyphs[] = {{")
    for first, count, advance, ch in glyphs:
        out.append(f"    {{{first}, {count}, {advance}}},  // '{ch}'")
    out.append("};")
    return len(segments)


def emit(path, set8, sources8, set16, sources16, triplex, small):
    out = []
    out.append("// Generated by tools/make_fonts.py; do not edit. Run the script to rebuild it.")
    out.append("//")
    out.append("// 8x8 glyphs: the PC's 8x8 character set of tools/pc-8x8.txt (public domain); the")
    out.append("// codes it lacks, and the 8x16 glyphs: the VGA console fonts of Debian's console-setup-linux")
    out.append(f"// ({', '.join(sources8 + [s for s in sources16 if s not in sources8])}),")
    out.append("// mapped to code page 437. All console fonts are public domain by nature.")
    out.append("//")
    out.append(f"// Stroked fonts: the Hershey fonts of Debian's hershey-fonts-data ({triplex.source},")
    out.append(f"// {small.source}), converted with advances fitted for this game. Acknowledgements:")
    for line in acknowledgements():
        out.append(f"//   {line}")
    out.append("")
    out.append('#include "platform/font_data.h"')
    out.append("")
    out.append("namespace tarvo::fonts::data {")
    out.append("namespace {")
    out.append("")
    emit_stroke_font(out, "Triplex", triplex)
    out.append("")
    emit_stroke_font(out, "Small", small)
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("const std::array<Glyph8, 256> kGlyphs8x8 = {{")
    for code, g in enumerate(set8):
        out.append(f"    {c_bytes(g)},  // {code:02X}")
    out.append("}};")
    out.append("")
    out.append("const std::array<Glyph16, 256> kGlyphs8x16 = {{")
    for code, g in enumerate(set16):
        out.append(f"    {c_bytes(g)},  // {code:02X}")
    out.append("}};")
    out.append("")
    for ident, font in (("Triplex", triplex), ("Small", small)):
        scales = ", ".join(f"{{{s.numerator}, {s.denominator}}}" for s in font.scales)
        height = 2 * (font.bottom - font.top)
        out.append(f"const StrokeFont k{ident} = {{k{ident}Glyphs, k{ident}Segments, {height},")
        out.append(f"                             {{{{{scales}}}}}}};")
    out.append("")
    out.append("}  // namespace tarvo::fonts::data")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


def build():
    set8, sources8 = build_cp437_set("VGA8", 8, HAND_DRAWN_8X8)
    set8[0xF9] = centre_dot(set8[0xF9])
    for code, rows in load_pc_8x8(PC_8X8).items():
        set8[code] = rows
    set16, sources16 = build_cp437_set("VGA16", 16, {})
    triplex = StrokeFont("triplex", os.path.join(HERSHEY_FONTS, "rowmant.jhf"), -16, 16,
                         [f * TRIPLEX_SCALE for f in SIZE_FACTORS])
    small = StrokeFont("small", os.path.join(HERSHEY_FONTS, "rowmans.jhf"), -12, 16,
                       [f * SMALL_SCALE for f in SIZE_FACTORS])
    fit_advances(small, SMALL_TARGETS)
    fit_advances(triplex, TRIPLEX_TARGETS)
    for font, targets in ((small, SMALL_TARGETS), (triplex, TRIPLEX_TARGETS)):
        if total_cost(font, targets)[1]:
            report(font, targets)
            raise SystemExit(f"the {font.name} font breaks its layout limits")
    (t1, x1, y1), (t2, x2, y2) = TITLE_LINES
    if layout(triplex, TITLE_SIZE, x1, y1, t1)["maxy"] + 2 > layout(triplex, TITLE_SIZE, x2, y2, t2)["miny"]:
        raise SystemExit("the title lines touch")
    return set8, sources8, set16, sources16, triplex, small


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "src/platform/font_data.cpp")
    set8, sources8, set16, sources16, triplex, small = build()
    report(small, SMALL_TARGETS)
    report(triplex, TRIPLEX_TARGETS)
    emit(path, set8, sources8, set16, sources16, triplex, small)


if __name__ == "__main__":
    main()
