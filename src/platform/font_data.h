#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/fonts.h"

// The generated glyph tables (font_data.cpp, made by tools/make_fonts.py).
namespace tarvo::fonts::data {

extern const std::array<Glyph8, 256> kGlyphs8x8;
extern const std::array<Glyph16, 256> kGlyphs8x16;

// Stroked glyphs in half font units: x from the pen position of the character,
// y down from the font's top line, which is the text's y.
struct StrokeSegment {
  std::int16_t x1, y1, x2, y2;
};
struct StrokeGlyph {
  std::uint16_t first;  // index of its first segment
  std::uint16_t count;
  std::int16_t advance;  // half units
};
struct Scale {
  int num, den;  // pixels per font unit
};
struct StrokeFont {
  std::span<const StrokeGlyph> glyphs;  // characters 32..126
  std::span<const StrokeSegment> segments;
  int height;                    // half units from the top line to the lowest descender
  std::array<Scale, 10> scales;  // sizes 1..10
};

extern const StrokeFont kTriplex;
extern const StrokeFont kSmall;

}  // namespace tarvo::fonts::data
