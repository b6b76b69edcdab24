/*
 * Turns the machine's present state into an RGB image, by one path for graphics mode and another
 * for text mode. RenderPicture picks the path: RenderGraphics sends the visual page's colour
 * indexes through a 16-entry table and then lays the mouse pointer on top, while RenderText builds
 * each character cell from its attribute, its glyph and the cursor. Both give the image its full
 * size before the first pixel, because SetPixel writes without checking bounds.
 */
#include "platform/picture.h"

#include <array>
#include <string_view>

#include "platform/fonts.h"
#include "platform/machine.h"

namespace tarvo {

namespace {

// The arrow pointer, tip (hot spot) at the top left: 'X' black outline, 'o' white.
constexpr std::array<std::string_view, 16> kArrow = {
    "X",        "XX",       "XoX",       "XooX",       "XoooX",       "XooooX",
    "XoooooX",  "XooooooX", "XoooooooX", "XooooooooX", "XoooooXXXXX", "XooXooX",
    "XoX XooX", "XX  XooX", "     XooX", "      XX",
};

// Cursor scan lines of an 8x16 character cell.
constexpr int kCursorTop = 13;
constexpr int kCursorBottom = 14;

// x and y must lie inside the image. In a picture 640 wide, pixel (2, 1) starts at byte (640 + 2)
// * 3 = 1926.
void SetPixel(RgbImage& image, int x, int y, Rgb colour) {
  auto* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
  p[0] = colour.r;
  p[1] = colour.g;
  p[2] = colour.b;
}

RgbImage RenderGraphics(const Machine& machine) {
  const Display& display = machine.display;
  RgbImage image{display.Width(), display.Height(), {}};
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  std::array<Rgb, 16> shown;
  for (int i = 0; i < 16; ++i) shown[i] = display.IndexRgb(i);
  const std::uint8_t* pixels = display.PagePixels(display.GetVisualPage());
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // The mask keeps a byte above 15 from reading past the table.
      SetPixel(image, x, y, shown[pixels[static_cast<std::size_t>(y) * image.width + x] & 15]);
    }
  }
  const MouseDriver& mouse = machine.mouse;
  if (mouse.PointerVisible()) {
    for (int row = 0; row < static_cast<int>(kArrow.size()); ++row) {
      for (int col = 0; col < static_cast<int>(kArrow[row].size()); ++col) {
        const char c = kArrow[row][col];
        const int x = mouse.X() + col;
        const int y = mouse.Y() + row;
        // Blanks let the page show through, and the arrow is cut at the edges: with X() at 639 in
        // a picture 640 wide, only column 0 is drawn.
        if (c == ' ' || x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
        SetPixel(image, x, y, c == 'X' ? Rgb{0, 0, 0} : Rgb{255, 255, 255});
      }
    }
  }
  return image;
}

RgbImage RenderText(const Machine& machine, bool cursor_on) {
  constexpr int kCellW = 8;
  constexpr int kCellH = 16;
  const Console& console = machine.console;
  RgbImage image{Console::kColumns * kCellW, Console::kRows * kCellH, {}};
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  const auto& cells = console.Cells();
  for (int row = 0; row < Console::kRows; ++row) {
    for (int col = 0; col < Console::kColumns; ++col) {
      const ConsoleCell& cell = cells[row * Console::kColumns + col];
      // Attribute 1Eh gives text colour 14 on background 1; 9Eh gives the same, as & 7 drops bit
      // 7.
      const Rgb fg = TextColourRgb(cell.attr & 15);
      // Bit 7 blinks; a still picture shows the character.
      const Rgb bg = TextColourRgb((cell.attr >> 4) & 7);
      const fonts::Glyph16& glyph = fonts::Glyph8x16(cell.ch);
      const bool cursor = cursor_on && col == console.CursorX() && row == console.CursorY();
      for (int gy = 0; gy < kCellH; ++gy) {
        std::uint8_t bits = glyph[gy];
        // The cursor replaces the glyph's bits, so it shows in the cell's own text colour across
        // all 8 pixels.
        if (cursor && gy >= kCursorTop && gy <= kCursorBottom) bits = 0xFF;
        for (int gx = 0; gx < kCellW; ++gx) {
          SetPixel(image, col * kCellW + gx, row * kCellH + gy, (bits & (0x80 >> gx)) ? fg : bg);
        }
      }
    }
  }
  return image;
}

}  // namespace

Rgb TextColourRgb(int index) {
  return StandardRgb(kEgaPalette[static_cast<std::size_t>(index & 15)]);
}

RgbImage RenderPicture(const Machine& machine, bool cursor_on) {
  return machine.display.InGraphicsMode() ? RenderGraphics(machine)
                                          : RenderText(machine, cursor_on);
}

}  // namespace tarvo
