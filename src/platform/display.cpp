#include "platform/display.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>

#include "platform/fonts.h"
#include "platform/host.h"
#include "platform/trace_events.h"

namespace tarvo {

namespace {

constexpr int kGrError = -11;
constexpr int kGrInvalidFontNum = -14;

// max_color also serves as a bit mask for colours, so it has to be a power of two minus one, as 1,
// 3 and 15 are.
struct ModeInfo {
  int driver;
  int mode;
  int width;
  int height;
  int max_color;
};

// Every driver/mode pair the graphics library knows.
constexpr ModeInfo kModes[] = {
    {1, 0, 320, 200, 3},  {1, 1, 320, 200, 3},  {1, 2, 320, 200, 3},  {1, 3, 320, 200, 3},
    {1, 4, 640, 200, 1},  {3, 0, 640, 200, 15}, {3, 1, 640, 350, 15}, {4, 0, 640, 200, 15},
    {4, 1, 640, 350, 3},  {7, 0, 720, 348, 1},  {9, 0, 640, 200, 15}, {9, 1, 640, 350, 15},
    {9, 2, 640, 480, 15},
};

// Drivers a card can run (a VGA is also an EGA and a CGA) and what
// auto-detection picks on it: the driver's best mode.
bool Supports(Adapter adapter, int driver) {
  switch (adapter) {
    case Adapter::Vga:
      return driver == 1 || driver == 3 || driver == 4 || driver == 9;
    case Adapter::Ega:
      return driver == 1 || driver == 3 || driver == 4;
    case Adapter::Ega64:
      return driver == 1 || driver == 4;
    case Adapter::Cga:
      return driver == 1;
    case Adapter::Hercules:
      return driver == 7;
    case Adapter::None:
      return false;
  }
  return false;
}

std::pair<int, int> Detected(Adapter adapter) {
  switch (adapter) {
    case Adapter::Vga:
      return {9, 2};
    case Adapter::Ega:
      return {3, 1};
    case Adapter::Ega64:
      return {4, 1};
    case Adapter::Cga:
      return {1, 4};
    case Adapter::Hercules:
      return {7, 0};
    case Adapter::None:
      break;
  }
  // The error code travels in the driver's place, where InitGraph looks for it.
  return {kGrNotDetected, 0};
}

// Indexed by fill style 0 to 11; the user style, 12, has its own bytes and must not index this
// table. Each byte is one row of eight pixels, bit 7 leftmost.
constexpr std::array<FillBytes, 12> kFillPatterns = {{
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // empty
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // solid
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00},  // line: horizontal bands
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // ltslash: thin rising diagonals
    {0xE0, 0xC1, 0x83, 0x07, 0x0E, 0x1C, 0x38, 0x70},  // slash: thick rising diagonals
    {0x07, 0x83, 0xC1, 0xE0, 0x70, 0x38, 0x1C, 0x0E},  // bkslash: thick falling diagonals
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // ltbkslash: thin falling diagonals
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},  // hatch: square grid
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // xhatch: diagonal grid
    {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33},  // interleave
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00},  // wide dot
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00},  // close dot
}};

// Indexed by line style 0 to 3, with bit 15 for the first pixel of a line. Style 4 takes the
// caller's pattern instead.
constexpr std::array<std::uint16_t, 4> kLinePatterns = {0xFFFF, 0xCCCC, 0xFC78, 0xF8F8};

// Rounds up to whole bytes: 8 pixels need one byte, 9 need two.
int ImageBytesPerPlaneRow(int width) { return (width + 7) / 8; }

}  // namespace

Rgb StandardRgb(int value) {
  auto channel = [value](int primary_bit, int secondary_bit) {
    // The primary bit counts twice the secondary, giving levels 0, 85, 170 and 255. Value 20 has
    // bits 2 and 4 set, so red is 170, green 85 and blue 0.
    int level = 2 * ((value >> primary_bit) & 1) + ((value >> secondary_bit) & 1);
    return static_cast<std::uint8_t>(85 * level);
  };
  return {channel(2, 5), channel(1, 4), channel(0, 3)};
}

Display::Display(Host& host, Adapter adapter) : host_(host), adapter_(adapter) {
  // The pages exist at the default 640x200 before any InitGraph, so drawing and reading pixels
  // have memory to work on from the start.
  for (auto& page : pages_) page.assign(static_cast<std::size_t>(width_ * height_), 0);
  ResetDrawingState();
}

// Takes the viewport from the size and the colours from max_color_, so those must be set first. It
// leaves the pixels and the pending result code alone.
void Display::ResetDrawingState() {
  palette_ = kEgaPalette;
  // A monochrome card shows its one colour white, not the EGA blue of entry 1.
  if (max_color_ == 1) palette_[1] = 63;
  for (int v = 0; v < 64; ++v) rgb_[static_cast<std::size_t>(v)] = StandardRgb(v);
  bk_color_ = 0;
  color_ = max_color_;
  user_fill_.fill(0xFF);
  fill_ = {kSolidFill, max_color_};
  line_ = {kSolidLn, 0xFFFF, kNormWidth};
  text_ = {kDefaultFont, kHorizDir, 1};
  view_ = {0, 0, width_ - 1, height_ - 1, true};
  cp_x_ = cp_y_ = 0;
  active_page_ = visual_page_ = 0;
}

void Display::InitGraph(int& driver, int& mode, std::string_view /*driver_path*/) {
  int want_driver = driver;
  int want_mode = mode;
  int result = kGrOk;
  if (want_driver == kDetect) {
    std::tie(want_driver, want_mode) = Detected(adapter_);
    if (want_driver == kGrNotDetected) result = kGrNotDetected;
  } else if (!Supports(adapter_, want_driver)) {
    result = kGrNotDetected;
  }
  const ModeInfo* info = nullptr;
  if (result == kGrOk) {
    for (const ModeInfo& m : kModes) {
      if (m.driver == want_driver && m.mode == want_mode) info = &m;
    }
    if (info == nullptr) result = kGrInvalidMode;
  }
  if (result == kGrOk && !host_.ProvideDisplay()) result = kGrNotDetected;

  result_ = result;
  if (result != kGrOk) {
    driver = result;
  } else {
    driver = info->driver;
    mode = info->mode;
    width_ = info->width;
    height_ = info->height;
    max_color_ = info->max_color;
    // A mode set clears the pages, each at the mode's own size: a larger
    // mode's would stay taken otherwise (the game opens 640x480 first).
    for (auto& page : pages_)
      page = std::vector<std::uint8_t>(static_cast<std::size_t>(width_ * height_));
    // A picture put aside keeps its texts.
    texts_.Clear(0);
    texts_.Clear(1);
    TextsChanged(visual_page_);
    ResetDrawingState();
    graphics_ = true;
    ever_opened_ = true;
    ++mode_sets_;
    ++generation_;
  }
  host_.Trace(FormatEvent(TraceEvent::Graphics, driver, mode, result));
}

// Reading clears the code, so a second call in a row returns kGrOk. Callers that need it twice
// must keep it.
int Display::GraphResult() { return std::exchange(result_, kGrOk); }

std::string Display::GraphErrorMsg(int code) {
  static constexpr const char* kDriverFile = "EGAVGA.BGI";
  static constexpr const char* kFontFile = "TRIP.CHR";
  switch (code) {
    case 0:
      return "No error";
    case -1:
      return "(BGI) graphics not installed";
    case -2:
      return "Graphics hardware not detected";
    case -3:
      return std::string("Device driver file not found (") + kDriverFile + ")";
    case -4:
      return std::string("Invalid device driver file (") + kDriverFile + ")";
    case -5:
      return "Not enough memory to load driver";
    case -6:
      return "Out of memory in scan fill";
    case -7:
      return "Out of memory in flood fill";
    case -8:
      return std::string("Font file not found (") + kFontFile + ")";
    case -9:
      return "Not enough memory to load font";
    case -10:
      return "Invalid graphics mode for selected driver";
    case -11:
      return "Graphics error";
    case -12:
      return "Graphics I/O error";
    case -13:
      return std::string("Invalid font file (") + kFontFile + ")";
    case -14:
      return "Invalid font number";
    case -18:
      return "Invalid version";
    default:
      // Codes without a text of their own show their number, as in "Graphics error (-15)".
      return "Graphics error (" + std::to_string(code) + ")";
  }
}

// Pixels, size and drawing state survive. The mode-set count rises even if graphics was not open,
// and the console then homes its cursor.
void Display::CloseGraph() {
  graphics_ = false;
  ++mode_sets_;
  ++generation_;
  host_.Trace(FormatEvent(TraceEvent::CloseGraph));
}

void Display::EnterTextMode() {
  graphics_ = false;
  ++mode_sets_;
  ++generation_;
}

int Display::GetMaxX() const { return width_ - 1; }
int Display::GetMaxY() const { return height_ - 1; }
int Display::GetMaxColor() const { return max_color_; }

// Kept unmasked, so GetColor returns exactly what was set; the mask is applied when a pixel is
// plotted.
void Display::SetColor(int color) { color_ = color; }
int Display::GetColor() const { return color_; }

void Display::SetBkColor(int color) {
  if (color < 0 || color > 15) {
    result_ = kGrError;
    return;
  }
  bk_color_ = color;
  // Entry 0 takes over the value of the chosen entry, which recolours all pixels of index 0 at
  // once. Colour 0 needs its own case because entry 0 may still hold an earlier background: after
  // colour 6 it holds 20 with the starting palette, and colour 0 must bring back 0.
  int value = color == 0 ? 0 : palette_[static_cast<std::size_t>(color)];
  if (palette_[0] != value) ++generation_;
  palette_[0] = value;
  host_.Trace(FormatEvent(TraceEvent::Palette, 0, value));
}
int Display::GetBkColor() const { return bk_color_; }

void Display::SetFillStyle(int pattern, int color) {
  if (pattern < kEmptyFill || pattern > kUserFill) {
    result_ = kGrError;
    return;
  }
  // The user style is accepted here as well and uses the bytes last given to SetFillPattern, or a
  // solid pattern if there were none since the last reset.
  fill_ = {pattern, color};
}

void Display::SetFillPattern(const FillBytes& pattern, int color) {
  user_fill_ = pattern;
  fill_ = {kUserFill, color};
}

FillSettings Display::GetFillSettings() const { return fill_; }
FillBytes Display::GetFillPattern() const { return user_fill_; }

void Display::SetLineStyle(int style, std::uint16_t pattern, int thickness) {
  if (style < kSolidLn || style > kUserBitLn ||
      (thickness != kNormWidth && thickness != kThickWidth)) {
    result_ = kGrError;
    return;
  }
  // The pattern is stored for any style, but Line uses it for kUserBitLn alone.
  line_ = {style, pattern, thickness};
}
LineSettings Display::GetLineSettings() const { return line_; }

void Display::SetTextStyle(int font, int direction, int size) {
  if (font < kDefaultFont || font > kSmallFont) {
    result_ = kGrInvalidFontNum;
    return;
  }
  // Sizes out of range are clamped, not refused: 0 becomes 1 and 12 becomes 10.
  text_ = {font, direction, std::clamp(size, 1, 10)};
}
TextSettings Display::GetTextSettings() const { return text_; }

void Display::SetViewPort(int x1, int y1, int x2, int y2, bool clip) {
  // Corners are inclusive, so the largest x2 is width_ - 1. A bad rectangle leaves both the old
  // viewport and the current position in place.
  if (x1 < 0 || y1 < 0 || x2 >= width_ || y2 >= height_ || x1 > x2 || y1 > y2) {
    result_ = kGrError;
    return;
  }
  view_ = {x1, y1, x2, y2, clip};
  cp_x_ = cp_y_ = 0;
}
ViewPortSettings Display::GetViewSettings() const { return view_; }

void Display::MoveTo(int x, int y) {
  cp_x_ = x;
  cp_y_ = y;
}
int Display::GetX() const { return cp_x_; }
int Display::GetY() const { return cp_y_; }

bool Display::Clips(int ax, int ay) const {
  // The page bounds are tested even with viewport clipping off, because Store indexes the page
  // without a check of its own.
  if (ax < 0 || ay < 0 || ax >= width_ || ay >= height_) return true;
  return view_.clip && (ax < view_.x1 || ax > view_.x2 || ay < view_.y1 || ay > view_.y2);
}

void Display::Store(int ax, int ay, int index) {
  auto& pixel =
      pages_[static_cast<std::size_t>(active_page_)][static_cast<std::size_t>(ay * width_ + ax)];
  auto value = static_cast<std::uint8_t>(index);
  // Writing the same value again, or drawing on the hidden page, does not raise the generation, so
  // the host is not told to redraw an unchanged picture.
  if (pixel == value) return;
  pixel = value;
  if (active_page_ == visual_page_) ++generation_;
}

void Display::Plot(int x, int y, int color) {
  int ax = view_.x1 + x;
  int ay = view_.y1 + y;
  if (!Clips(ax, ay)) Store(ax, ay, Index(color));
}

void Display::Fill(int ax, int ay) {
  if (Clips(ax, ay)) return;
  const FillBytes& bytes = fill_.pattern == kUserFill
                               ? user_fill_
                               : kFillPatterns[static_cast<std::size_t>(fill_.pattern)];
  // The pattern is anchored to the screen, not to the shape, so bars side by side join without a
  // seam. At ax 10 the column is 10 & 7 = 2, which reads bit 5. Unset bits write index 0 over what
  // was there.
  bool on = (bytes[static_cast<std::size_t>(ay & 7)] >> (7 - (ax & 7))) & 1;
  Store(ax, ay, on ? Index(fill_.color) : 0);
}

void Display::PutPixel(int x, int y, int color) { Plot(x, y, color); }

int Display::GetPixel(int x, int y) const {
  int ax = view_.x1 + x;
  int ay = view_.y1 + y;
  // Reads ignore the viewport's clipping; just points off the page give 0. GetImage depends on
  // this for areas that reach past an edge.
  if (ax < 0 || ay < 0 || ax >= width_ || ay >= height_) return 0;
  return pages_[static_cast<std::size_t>(active_page_)][static_cast<std::size_t>(ay * width_ + ax)];
}

void Display::StrokeLine(int x1, int y1, int x2, int y2, std::uint16_t pattern, int thickness,
                         int color) {
  // Bresenham's method for all directions: dx is positive and dy negative, so err holds their
  // running sum. From 0,0 to 3,1 err starts at 2 and the points are 0,0, then 1,0, then 2,1, then
  // 3,1. Both ends are drawn, and equal ends give one point.
  int dx = std::abs(x2 - x1);
  int dy = -std::abs(y2 - y1);
  int sx = x1 < x2 ? 1 : -1;
  int sy = y1 < y2 ? 1 : -1;
  // A thick line widens across its run: up and down when it runs mostly sideways.
  bool widen_vertically = dx >= -dy;
  int err = dx + dy;
  int x = x1;
  int y = y1;
  for (int step = 0;; ++step) {
    // The pattern advances one bit per step, drawn or not, and repeats after 16 steps. It starts
    // afresh with each call.
    if ((pattern >> (15 - step % 16)) & 1) {
      Plot(x, y, color);
      if (thickness == kThickWidth) {
        if (widen_vertically) {
          Plot(x, y - 1, color);
          Plot(x, y + 1, color);
        } else {
          Plot(x - 1, y, color);
          Plot(x + 1, y, color);
        }
      }
    }
    if (x == x2 && y == y2) break;
    // Taken once before both tests, since the first may change err; if both pass, the step is
    // diagonal.
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void Display::Line(int x1, int y1, int x2, int y2) {
  std::uint16_t pattern = line_.style == kUserBitLn
                              ? line_.pattern
                              : kLinePatterns[static_cast<std::size_t>(line_.style)];
  StrokeLine(x1, y1, x2, y2, pattern, line_.thickness, color_);
}

void Display::Rectangle(int x1, int y1, int x2, int y2) {
  int left = std::min(x1, x2), right = std::max(x1, x2);
  int top = std::min(y1, y2), bottom = std::max(y1, y2);
  // Each side stops short of the corner the previous one drew.
  Line(left, top, right, top);
  // A single row is finished by now. Going on would run the right side from top + 1 back up to top
  // and mark a pixel below the row.
  if (bottom == top) return;
  Line(right, top + 1, right, bottom);
  if (right > left) Line(right - 1, bottom, left, bottom);
  // With only two rows the corners already make up the whole left side, so it is skipped.
  if (right > left && bottom - 1 > top) Line(left, bottom - 1, left, top + 1);
}

void Display::Bar(int x1, int y1, int x2, int y2) {
  int left = view_.x1 + std::min(x1, x2), right = view_.x1 + std::max(x1, x2);
  int top = view_.y1 + std::min(y1, y2), bottom = view_.y1 + std::max(y1, y2);
  for (int ay = top; ay <= bottom; ++ay) {
    for (int ax = left; ax <= right; ++ax) Fill(ax, ay);
  }
  texts_.Cover(active_page_, left, top, right, bottom);
  TextsChanged(active_page_);
}

void Display::FramedBar(int x1, int y1, int x2, int y2) {
  Bar(x1, y1, x2, y2);
  // The outline must follow the bar, which would otherwise paint over it.
  Rectangle(x1, y1, x2, y2);
}

void Display::FloodFill(int x, int y, int border) {
  int sx = view_.x1 + x;
  int sy = view_.y1 + y;
  // Masked like any drawn colour, so it compares equal to the pixels that a line of this colour
  // left behind.
  int border_index = Index(border);
  auto at = [this](int ax, int ay) {
    return pages_[static_cast<std::size_t>(active_page_)]
                 [static_cast<std::size_t>(ay * width_ + ax)];
  };
  // A start point that is clipped or lies on the border fills nothing.
  if (Clips(sx, sy) || at(sx, sy) == border_index) return;
  // The region is grown over pixels not yet reached, so a fill that writes the
  // border colour or leaves index 0 behind cannot loop or stop early.
  std::vector<bool> reached(static_cast<std::size_t>(width_ * height_), false);
  std::vector<std::pair<int, int>> todo = {{sx, sy}};
  reached[static_cast<std::size_t>(sy * width_ + sx)] = true;
  while (!todo.empty()) {
    auto [ax, ay] = todo.back();
    todo.pop_back();
    Fill(ax, ay);
    static constexpr int kSteps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    // Only the four direct neighbours are followed, so a border whose pixels touch just at the
    // corners still holds the fill in.
    for (const auto& step : kSteps) {
      int nx = ax + step[0];
      int ny = ay + step[1];
      if (Clips(nx, ny)) continue;
      auto slot = static_cast<std::size_t>(ny * width_ + nx);
      if (reached[slot] || at(nx, ny) == border_index) continue;
      // Marked when queued, not when filled, so that a pixel enters the list at most once and the
      // list cannot outgrow the page.
      reached[slot] = true;
      todo.emplace_back(nx, ny);
    }
  }
}

void Display::OutTextXY(int x, int y, std::string_view text) {
  if (text_.font == kDefaultFont) {
    int n = text_.size;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const fonts::Glyph8& glyph = fonts::Glyph8x8(static_cast<std::uint8_t>(text[i]));
      int cell_x = x + static_cast<int>(i) * 8 * n;
      for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 8; ++col) {
          if (!((glyph[static_cast<std::size_t>(row)] >> (7 - col)) & 1)) continue;
          for (int by = 0; by < n; ++by) {
            for (int bx = 0; bx < n; ++bx) Plot(cell_x + col * n + bx, y + row * n + by, color_);
          }
        }
      }
    }
  } else {
    for (const fonts::Segment& s : fonts::StrokeText(text_.font, text_.size, x, y, text)) {
      StrokeLine(s.x1, s.y1, s.x2, s.y2, 0xFFFF, kNormWidth, color_);
    }
  }
  const int ax = view_.x1 + x, ay = view_.y1 + y;
  const int ax2 = std::min(ax + TextWidth(text) - 1, width_ - 1);
  const int ay2 = std::min(ay + TextHeight(text) - 1, height_ - 1);
  if (ax <= ax2 && ay <= ay2) {
    // Drawn in the colour that now fills its whole box, it shows nothing: an erase.
    const bool shown = !Uniform(std::max(ax, 0), std::max(ay, 0), ax2, ay2, Index(color_));
    texts_.Draw(active_page_, {ax, ay, ax2, ay2, std::string(text), Index(color_)}, shown);
    TextsChanged(active_page_);
  }
  host_.Trace(
      FormatEvent(TraceEvent::Text, ax, ay, text_.font, text_.size, color_, TraceText{text}));
}

bool Display::Uniform(int x1, int y1, int x2, int y2, int index) const {
  const auto& page = pages_[static_cast<std::size_t>(active_page_)];
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      if (page[static_cast<std::size_t>(y * width_ + x)] != index) return false;
    }
  }
  return true;
}

void Display::TextsChanged(int page) {
  if (page == visual_page_) host_.TextsChanged();
}

int Display::TextWidth(std::string_view text) const {
  if (text_.font == kDefaultFont) return 8 * text_.size * static_cast<int>(text.size());
  return fonts::StrokeTextWidth(text_.font, text_.size, text);
}

int Display::TextHeight(std::string_view /*text*/) const {
  if (text_.font == kDefaultFont) return 8 * text_.size;
  return fonts::StrokeTextHeight(text_.font, text_.size);
}

void Display::ClearDevice() {
  auto& page = pages_[static_cast<std::size_t>(active_page_)];
  if (active_page_ == visual_page_ &&
      std::any_of(page.begin(), page.end(), [](auto p) { return p != 0; })) {
    ++generation_;
  }
  std::fill(page.begin(), page.end(), 0);
  texts_.Clear(active_page_);
  TextsChanged(active_page_);
  cp_x_ = cp_y_ = 0;
}

std::size_t Display::ImageSize(int x1, int y1, int x2, int y2) const {
  int w = std::abs(x2 - x1) + 1;
  int h = std::abs(y2 - y1) + 1;
  // Four header bytes and two spare ones make the 6. An image of 9 by 2 pixels needs 6 + 4 * 2 * 2
  // = 22 bytes.
  return static_cast<std::size_t>(6 + 4 * h * ImageBytesPerPlaneRow(w));
}

// Image layout: width-1 and height-1 as little-endian words, then per row the
// four planes (plane 0 first), each row padded to whole bytes, bit 7 leftmost;
// two spare bytes at the end.
void Display::GetImage(int x1, int y1, int x2, int y2, std::uint8_t* image) const {
  int left = std::min(x1, x2), top = std::min(y1, y2);
  int w = std::abs(x2 - x1) + 1;
  int h = std::abs(y2 - y1) + 1;
  int row_bytes = ImageBytesPerPlaneRow(w);
  image[0] = static_cast<std::uint8_t>((w - 1) & 0xFF);
  image[1] = static_cast<std::uint8_t>((w - 1) >> 8);
  image[2] = static_cast<std::uint8_t>((h - 1) & 0xFF);
  image[3] = static_cast<std::uint8_t>((h - 1) >> 8);
  std::uint8_t* out = image + 4;
  std::fill(out, out + 4 * h * row_bytes + 2, 0);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      int index = GetPixel(left + c, top + r);
      for (int plane = 0; plane < 4; ++plane) {
        if ((index >> plane) & 1) {
          out[(r * 4 + plane) * row_bytes + c / 8] |= static_cast<std::uint8_t>(0x80 >> (c % 8));
        }
      }
    }
  }
  const int ax = view_.x1 + left, ay = view_.y1 + top;
  texts_.Save(PictureKey(image, ImageSize(x1, y1, x2, y2)), active_page_, ax, ay, ax + w - 1,
              ay + h - 1);
}

void Display::PutImage(int x, int y, const std::uint8_t* image, int op) {
  if (op != kCopyPut) {
    result_ = kGrError;
    return;
  }
  int w = (image[0] | image[1] << 8) + 1;
  int h = (image[2] | image[3] << 8) + 1;
  int row_bytes = ImageBytesPerPlaneRow(w);
  const std::uint8_t* in = image + 4;
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      int index = 0;
      for (int plane = 0; plane < 4; ++plane) {
        if ((in[(r * 4 + plane) * row_bytes + c / 8] >> (7 - c % 8)) & 1) index |= 1 << plane;
      }
      Plot(x + c, y + r, index);
    }
  }
  const int ax = view_.x1 + x, ay = view_.y1 + y;
  texts_.Restore(PictureKey(image, ImageSize(0, 0, w - 1, h - 1)), active_page_, ax, ay, ax + w - 1,
                 ay + h - 1);
  TextsChanged(active_page_);
}

void Display::SetPalette(int entry, int value) {
  if (entry < 0 || entry > 15 || value < 0 || value > 63) {
    result_ = kGrError;
    return;
  }
  auto& slot = palette_[static_cast<std::size_t>(entry)];
  // Compared before the assignment, so setting the same value again does not count as a visible
  // change.
  if (slot != value) ++generation_;
  slot = value;
  host_.Trace(FormatEvent(TraceEvent::Palette, entry, value));
}

int Display::GetPaletteEntry(int entry) const {
  return entry >= 0 && entry < 16 ? palette_[static_cast<std::size_t>(entry)] : 0;
}

void Display::SetRGBPalette(int value, int r, int g, int b) {
  if (value < 0 || value > 63) {
    result_ = kGrError;
    return;
  }
  // The colour converter keeps six bits per channel; its top bits repeat below.
  auto six_bits = [](int x) {
    x &= 0xFF;
    // Keeps the upper six bits and copies the top two into the low end, so 0xFF stays 0xFF while
    // 0x80 becomes 0x82.
    return static_cast<std::uint8_t>((x & 0xFC) | (x >> 6));
  };
  Rgb rgb{six_bits(r), six_bits(g), six_bits(b)};
  // The slot belongs to a colour value, not a palette entry, so all entries that hold this value
  // change together.
  auto& slot = rgb_[static_cast<std::size_t>(value)];
  if (!(slot == rgb)) ++generation_;
  slot = rgb;
  host_.Trace(FormatEvent(TraceEvent::Rgb, value, r, g, b));
}

Rgb Display::ColourValueRgb(int value) const { return rgb_[static_cast<std::size_t>(value & 63)]; }

// With the starting tables index 6 leads to value 20 and so to red 170, green 85, blue 0. Larger
// indices wrap at 16.
Rgb Display::IndexRgb(int index) const { return ColourValueRgb(GetPaletteEntry(index & 15)); }

void Display::SetActivePage(int page) {
  if (page < 0 || page > 1) {
    result_ = kGrError;
    return;
  }
  // The generation stays put, since choosing where to draw does not change what is shown.
  active_page_ = page;
}

void Display::SetVisualPage(int page) {
  if (page < 0 || page > 1) {
    result_ = kGrError;
    return;
  }
  const bool flipped = visual_page_ != page;
  if (flipped) ++generation_;
  visual_page_ = page;
  if (flipped) TextsChanged(page);
  host_.Trace(FormatEvent(TraceEvent::Page, page));
}

// Planes as display memory holds them: 80 bytes a row, the first 200 rows.
void Display::ReadPlanes(Planes& planes) const {
  planes.fill(0);
  const auto& page = pages_[0];
  for (int y = 0; y < std::min(height_, 200); ++y) {
    for (int x = 0; x < std::min(width_, 640); ++x) {
      int index = page[static_cast<std::size_t>(y * width_ + x)];
      auto offset = static_cast<std::size_t>(y * 80 + x / 8);
      auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
      for (int plane = 0; plane < 4; ++plane) {
        if ((index >> plane) & 1) planes[static_cast<std::size_t>(plane) * 16000 + offset] |= bit;
      }
    }
  }
  texts_.Save(PictureKey(planes.data(), planes.size()), 0, 0, 0, 639, 199);
}

void Display::WritePlanes(const Planes& planes) {
  auto& page = pages_[0];
  for (int y = 0; y < std::min(height_, 200); ++y) {
    for (int x = 0; x < std::min(width_, 640); ++x) {
      auto offset = static_cast<std::size_t>(y * 80 + x / 8);
      int shift = 7 - x % 8;
      int index = 0;
      for (int plane = 0; plane < 4; ++plane) {
        index |= ((planes[static_cast<std::size_t>(plane) * 16000 + offset] >> shift) & 1) << plane;
      }
      page[static_cast<std::size_t>(y * width_ + x)] = static_cast<std::uint8_t>(Index(index));
    }
  }
  texts_.Restore(PictureKey(planes.data(), planes.size()), 0, 0, 0, 639, 199);
  TextsChanged(0);
  if (visual_page_ == 0) ++generation_;
}

const std::uint8_t* Display::PagePixels(int page) const {
  // The number is folded to 0 or 1. InitGraph may reallocate the pages, so the pointer must not be
  // kept across a call to it.
  return pages_[static_cast<std::size_t>(page & 1)].data();
}

}  // namespace tarvo
