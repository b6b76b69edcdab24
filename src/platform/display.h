#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen_text.h"

namespace tarvo {

class Host;

// The graphics hardware that auto-detection can find.
enum class Adapter { Vga, Ega, Ega64, Cga, Hercules, None };

// Graphics result codes and constants of the drawing model.
inline constexpr int kGrOk = 0;
inline constexpr int kGrNotDetected = -2;
inline constexpr int kGrInvalidMode = -10;

inline constexpr int kDetect = 0;
inline constexpr int kEgaDriver = 4;  // EGA with 64 KB; mode 0 is 640x200x16

enum LineStyle { kSolidLn = 0, kDottedLn = 1, kCenterLn = 2, kDashedLn = 3, kUserBitLn = 4 };
inline constexpr int kNormWidth = 1;
inline constexpr int kThickWidth = 3;

enum FillPattern {
  kEmptyFill = 0,
  kSolidFill = 1,
  kLineFill = 2,
  kLtSlashFill = 3,
  kSlashFill = 4,
  kBkSlashFill = 5,
  kLtBkSlashFill = 6,
  kHatchFill = 7,
  kXHatchFill = 8,
  kInterleaveFill = 9,
  kWideDotFill = 10,
  kCloseDotFill = 11,
  kUserFill = 12
};

enum Font { kDefaultFont = 0, kTriplexFont = 1, kSmallFont = 2 };
inline constexpr int kHorizDir = 0;

inline constexpr int kCopyPut = 0;

struct ViewPortSettings {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool clip = true;
};
struct LineSettings {
  int style = kSolidLn;
  std::uint16_t pattern = 0xFFFF;
  int thickness = kNormWidth;
};
struct FillSettings {
  int pattern = kSolidFill;
  int color = 15;
};
struct TextSettings {
  int font = kDefaultFont;
  int direction = kHorizDir;
  int size = 1;
};
struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// The colour values 0..63 that the sixteen palette entries of an EGA show
// after a mode set, and that a text mode's sixteen colours show.
inline constexpr std::array<int, 16> kEgaPalette = {0,  1,  2,  3,  4,  5,  20, 7,
                                                    56, 57, 58, 59, 60, 61, 62, 63};

// What a colour value 0..63 (bits rgbRGB) shows on an EGA monitor.
Rgb StandardRgb(int value);

using FillBytes = std::array<std::uint8_t, 8>;
using Planes = std::array<std::uint8_t, 64000>;  // four 16,000-byte planes, plane 0 first

// A palette display with pages in the drawing model of the BGI interface.
// Coordinates are relative to the viewport; with clipping on nothing is drawn
// outside it. Every change is pixel-exact; the host reads pages and colours.
class Display {
 public:
  Display(Host& host, Adapter adapter);

  // Set-up and tear-down.
  void InitGraph(int& driver, int& mode, std::string_view driver_path);
  int GraphResult();  // reads and clears the last result
  static std::string GraphErrorMsg(int code);
  void CloseGraph();
  void EnterTextMode();  // leaves graphics without closing it (console text mode)
  bool InGraphicsMode() const { return graphics_; }
  bool EverOpened() const { return ever_opened_; }  // graphics opened at least once
  // Grows at every video mode set, each of which puts the BIOS cursor home.
  std::uint64_t ModeSets() const { return mode_sets_; }
  int GetMaxX() const;
  int GetMaxY() const;
  int GetMaxColor() const;

  // Drawing state, every piece readable.
  void SetColor(int color);
  int GetColor() const;
  void SetBkColor(int color);
  int GetBkColor() const;
  void SetFillStyle(int pattern, int color);
  void SetFillPattern(const FillBytes& pattern, int color);  // user pattern (12)
  FillSettings GetFillSettings() const;
  FillBytes GetFillPattern() const;
  void SetLineStyle(int style, std::uint16_t pattern, int thickness);
  LineSettings GetLineSettings() const;
  void SetTextStyle(int font, int direction, int size);
  TextSettings GetTextSettings() const;
  void SetViewPort(int x1, int y1, int x2, int y2, bool clip);
  ViewPortSettings GetViewSettings() const;
  void MoveTo(int x, int y);
  int GetX() const;
  int GetY() const;

  // Drawing on the active page.
  void PutPixel(int x, int y, int color);
  int GetPixel(int x, int y) const;
  void Line(int x1, int y1, int x2, int y2);
  void Rectangle(int x1, int y1, int x2, int y2);
  void Bar(int x1, int y1, int x2, int y2);        // solid bar: fill style, no outline
  void FramedBar(int x1, int y1, int x2, int y2);  // bar, then outline in colour and line style
  void FloodFill(int x, int y, int border);
  void OutTextXY(int x, int y, std::string_view text);
  int TextWidth(std::string_view text) const;
  int TextHeight(std::string_view text) const;
  void ClearDevice();
  std::size_t ImageSize(int x1, int y1, int x2, int y2) const;
  void GetImage(int x1, int y1, int x2, int y2, std::uint8_t* image) const;
  void PutImage(int x, int y, const std::uint8_t* image, int op);

  // Palette and colour table.
  void SetPalette(int entry, int value);
  int GetPaletteEntry(int entry) const;
  void SetRGBPalette(int value, int r, int g, int b);
  Rgb ColourValueRgb(int value) const;
  Rgb IndexRgb(int index) const;  // what a pixel of palette index shows now

  // Pages.
  void SetActivePage(int page);
  void SetVisualPage(int page);
  int GetActivePage() const { return active_page_; }
  int GetVisualPage() const { return visual_page_; }

  // Whole picture of page 0 as four bit planes (bit k of each index in plane k).
  void ReadPlanes(Planes& planes) const;
  void WritePlanes(const Planes& planes);

  // For hosts.
  // The texts that stand on the page shown, in reading order, and as lines.
  std::vector<ShownText> ShownTexts() const { return texts_.Shown(visual_page_); }
  std::vector<std::string> TextLines() const { return texts_.Lines(visual_page_); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::uint8_t* PagePixels(int page) const;           // width*height palette indices
  std::uint64_t Generation() const { return generation_; }  // grows on every visible change

 private:
  // The private members are the implementation's; see display.cpp.
  void ResetDrawingState();
  bool Clips(int ax, int ay) const;  // absolute point outside what may be drawn
  void Store(int ax, int ay, int index);
  void Plot(int x, int y, int color);  // viewport-relative, clipped
  void Fill(int ax, int ay);           // fill style at an absolute point
  void StrokeLine(int x1, int y1, int x2, int y2, std::uint16_t pattern, int thickness, int color);
  int Index(int color) const { return color & max_color_; }
  bool Uniform(int x1, int y1, int x2, int y2, int index) const;
  void TextsChanged(int page);

  Host& host_;
  Adapter adapter_;
  bool graphics_ = false;
  bool ever_opened_ = false;
  std::uint64_t mode_sets_ = 0;
  int width_ = 640;
  int height_ = 200;
  int active_page_ = 0;
  int visual_page_ = 0;
  std::uint64_t generation_ = 0;
  std::array<std::vector<std::uint8_t>, 2> pages_;
  int result_ = 0;
  int max_color_ = 15;
  int color_ = 15;
  int bk_color_ = 0;
  FillSettings fill_;
  FillBytes user_fill_{};
  LineSettings line_;
  TextSettings text_;
  ViewPortSettings view_;
  int cp_x_ = 0, cp_y_ = 0;
  std::array<int, 16> palette_{};
  std::array<Rgb, 64> rgb_{};
  // Saving a picture (a const read of the pixels) keeps its texts with it.
  mutable ScreenTexts texts_;
};

}  // namespace tarvo
