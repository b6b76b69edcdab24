#include "platform/fonts.h"

#include "platform/font_data.h"

namespace tarvo::fonts {
namespace {

const data::StrokeFont* StrokeFontFor(int font) {
  switch (font) {
    case 1:
      return &data::kTriplex;
    case 2:
      return &data::kSmall;
    default:
      return nullptr;
  }
}

// Size 0 is the default size 4, as in BGI; a negative size is taken the same
// way, and sizes above 10 draw at 10.
data::Scale ScaleFor(const data::StrokeFont& font, int size) {
  if (size <= 0) size = 4;
  if (size > 10) size = 10;
  return font.scales[static_cast<std::size_t>(size - 1)];
}

// Half units to pixels, rounding halves up (also for negative offsets).
int ToPixels(long half_units, data::Scale scale) {
  long num = half_units * scale.num + scale.den;
  long den = 2L * scale.den;
  long q = num / den;
  if (num % den != 0 && num < 0) --q;
  return static_cast<int>(q);
}

// Characters the font lacks draw nothing and take no room.
const data::StrokeGlyph* GlyphFor(const data::StrokeFont& font, char ch) {
  auto code = static_cast<unsigned char>(ch);
  if (code < 32 || code > 126) return nullptr;
  return &font.glyphs[code - 32];
}

}  // namespace

const Glyph8& Glyph8x8(std::uint8_t code) { return data::kGlyphs8x8[code]; }

const Glyph16& Glyph8x16(std::uint8_t code) { return data::kGlyphs8x16[code]; }

std::vector<Segment> StrokeText(int font, int size, int x, int y, std::string_view text) {
  std::vector<Segment> out;
  const data::StrokeFont* f = StrokeFontFor(font);
  if (f == nullptr) return out;
  data::Scale scale = ScaleFor(*f, size);
  long pen = 0;
  for (char ch : text) {
    const data::StrokeGlyph* glyph = GlyphFor(*f, ch);
    if (glyph == nullptr) continue;
    for (const data::StrokeSegment& s : f->segments.subspan(glyph->first, glyph->count)) {
      out.push_back({x + ToPixels(pen + s.x1, scale), y + ToPixels(s.y1, scale),
                     x + ToPixels(pen + s.x2, scale), y + ToPixels(s.y2, scale)});
    }
    pen += glyph->advance;
  }
  return out;
}

int StrokeTextWidth(int font, int size, std::string_view text) {
  const data::StrokeFont* f = StrokeFontFor(font);
  if (f == nullptr) return 0;
  long pen = 0;
  for (char ch : text) {
    if (const data::StrokeGlyph* glyph = GlyphFor(*f, ch)) pen += glyph->advance;
  }
  return ToPixels(pen, ScaleFor(*f, size));
}

// The rows from the top line to the lowest descender, both included.
int StrokeTextHeight(int font, int size) {
  const data::StrokeFont* f = StrokeFontFor(font);
  if (f == nullptr) return 0;
  return ToPixels(f->height, ScaleFor(*f, size)) + 1;
}

}  // namespace tarvo::fonts
