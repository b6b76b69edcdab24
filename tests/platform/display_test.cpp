#include "platform/display.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/fonts.h"
#include "support/fake_host.h"
#include "support/picture_region.h"

namespace tarvo {
namespace {

using toolkit::FakeHost;

// Rows of the active page between absolute corners: '.' for index 0, else the
// index as a hex digit.
std::vector<std::string> Picture(const Display& d, int x1, int y1, int x2, int y2) {
  // Reads the page directly, one byte per pixel in rows of Width(), so neither viewport nor
  // palette affects the result; index 14 comes out as 'e'.
  const std::uint8_t* pixels = d.PagePixels(d.GetActivePage());
  std::vector<std::string> rows;
  for (int y = y1; y <= y2; ++y) {
    std::string row;
    for (int x = x1; x <= x2; ++x) {
      int index = pixels[y * d.Width() + x];
      row += index == 0 ? '.' : "0123456789abcdef"[index];
    }
    rows.push_back(row);
  }
  return rows;
}

// Counts over the whole page, so an exact total also shows that nothing was painted elsewhere.
// Pixels painted with index 0 do not count.
int CountNonZero(const Display& d, int page) {
  const std::uint8_t* pixels = d.PagePixels(page);
  int n = 0;
  for (int i = 0; i < d.Width() * d.Height(); ++i) n += pixels[i] != 0;
  return n;
}

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int driver = kEgaDriver, mode = 0;
    d.InitGraph(driver, mode, "");
    // A fatal failure in SetUp makes the framework skip the test body, so the tests may assume an
    // open 640 x 200 screen with an empty trace.
    ASSERT_EQ(d.GraphResult(), kGrOk);
    host.trace.clear();
  }
  int At(int x, int y) const { return d.PagePixels(d.GetActivePage())[y * d.Width() + x]; }

  FakeHost host;
  Display d{host, Adapter::Vga};
};

struct OpenCase {
  const char* name;
  Adapter adapter;
  // Arguments handed to InitGraph; driver 0 asks for detection.
  int driver_in, mode_in;
  // What InitGraph must leave in those arguments, the limits and the result. After a failure
  // driver holds the error code and the limits are not checked.
  int driver, mode, max_x, max_y, max_color, result;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class InitGraphTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(InitGraphTest, ReportsWhatTheCardCanShow) {
  const OpenCase& c = GetParam();
  FakeHost host;
  Display d(host, c.adapter);
  int driver = c.driver_in, mode = c.mode_in;
  d.InitGraph(driver, mode, "");
  EXPECT_EQ(d.GraphResult(), c.result);
  EXPECT_EQ(d.GraphResult(), kGrOk) << "GraphResult clears";
  EXPECT_EQ(driver, c.driver);
  EXPECT_EQ(mode, c.mode);
  EXPECT_EQ(d.InGraphicsMode(), c.result == kGrOk);
  ASSERT_EQ(host.trace.size(), 1u);
  // One entry per call, failed or not, with the driver and mode as they came back rather than as
  // requested: detection on VGA gives "graphics 9 2 0".
  EXPECT_EQ(host.trace[0], "graphics " + std::to_string(c.driver) + " " + std::to_string(c.mode) +
                               " " + std::to_string(c.result));
  if (c.result == kGrOk) {
    EXPECT_EQ(d.GetMaxX(), c.max_x);
    EXPECT_EQ(d.GetMaxY(), c.max_y);
    EXPECT_EQ(d.GetMaxColor(), c.max_color);
    EXPECT_EQ(d.Width(), c.max_x + 1);
    EXPECT_EQ(d.Height(), c.max_y + 1);
  }
}

// The card matters as well as the driver: driver 4 has 15 as its highest colour in mode 0 on a
// VGA, but 3 in mode 1, which detection picks on Ega64. With a mode the driver lacks, -10 replaces
// the driver and the requested mode 7 stays.
INSTANTIATE_TEST_SUITE_P(
    Adapters, InitGraphTest,
    ::testing::Values(
        OpenCase{"DetectVga", Adapter::Vga, 0, 0, 9, 2, 639, 479, 15, kGrOk},
        OpenCase{"DetectEga", Adapter::Ega, 0, 0, 3, 1, 639, 349, 15, kGrOk},
        OpenCase{"DetectEga64", Adapter::Ega64, 0, 0, 4, 1, 639, 349, 3, kGrOk},
        OpenCase{"DetectCga", Adapter::Cga, 0, 0, 1, 4, 639, 199, 1, kGrOk},
        OpenCase{"DetectHercules", Adapter::Hercules, 0, 0, 7, 0, 719, 347, 1, kGrOk},
        OpenCase{"DetectNone", Adapter::None, 0, 0, -2, 0, 0, 0, 0, kGrNotDetected},
        OpenCase{"Ega64OnVga", Adapter::Vga, 4, 0, 4, 0, 639, 199, 15, kGrOk},
        OpenCase{"Ega64OnEga", Adapter::Ega, 4, 0, 4, 0, 639, 199, 15, kGrOk},
        OpenCase{"Ega64OnCga", Adapter::Cga, 4, 0, -2, 0, 0, 0, 0, kGrNotDetected},
        OpenCase{"Ega64OnHercules", Adapter::Hercules, 4, 0, -2, 0, 0, 0, 0, kGrNotDetected},
        OpenCase{"Ega64Mode7OnVga", Adapter::Vga, 4, 7, -10, 7, 0, 0, 0, kGrInvalidMode}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InitGraph, NoWindowMeansNoHardware) {
  FakeHost host;
  host.display_available = false;
  Display d(host, Adapter::Vga);
  int driver = 0, mode = 0;
  d.InitGraph(driver, mode, "");
  EXPECT_EQ(d.GraphResult(), kGrNotDetected);
  EXPECT_EQ(driver, kGrNotDetected);
  EXPECT_FALSE(d.InGraphicsMode());
}

TEST(InitGraph, MonochromeModesShowTheirColourWhite) {
  for (Adapter adapter : {Adapter::Cga, Adapter::Hercules}) {
    FakeHost host;
    Display d(host, adapter);
    int driver = 0, mode = 0;
    d.InitGraph(driver, mode, "");
    EXPECT_EQ(d.GetColor(), 1);
    EXPECT_EQ(d.IndexRgb(0), (Rgb{0, 0, 0}));
    EXPECT_EQ(d.IndexRgb(1), (Rgb{255, 255, 255}));
    d.PutPixel(0, 0, 15);  // colours beyond the mode's keep only the bits it has
    // 15 is binary 1111 and a two-colour mode has one bit, so 1 is stored.
    EXPECT_EQ(d.GetPixel(0, 0), 1);
  }
}

TEST(InitGraph, ErrorTexts) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {
      {0, "No error"},
      {-1, "(BGI) graphics not installed"},
      {-2, "Graphics hardware not detected"},
      {-3, "Device driver file not found (EGAVGA.BGI)"},
      {-4, "Invalid device driver file (EGAVGA.BGI)"},
      {-5, "Not enough memory to load driver"},
      {-6, "Out of memory in scan fill"},
      {-7, "Out of memory in flood fill"},
      {-8, "Font file not found (TRIP.CHR)"},
      {-9, "Not enough memory to load font"},
      {-10, "Invalid graphics mode for selected driver"},
      {-11, "Graphics error"},
      {-12, "Graphics I/O error"},
      {-13, "Invalid font file (TRIP.CHR)"},
      {-14, "Invalid font number"},
      {-18, "Invalid version"},
      {-15, "Graphics error (-15)"},
      {7, "Graphics error (7)"},
  };
  // Codes without a text of their own, here -15 and 7, fall back to "Graphics error" with the
  // number in brackets; -11 is the plain text alone.
  for (const Case& c : cases) EXPECT_EQ(Display::GraphErrorMsg(c.code), c.text) << c.code;
}

TEST_F(DisplayTest, ReopenRestoresEveryDefault) {
  d.SetColor(3);
  d.SetBkColor(6);
  d.SetFillPattern({1, 2, 3, 4, 5, 6, 7, 8}, 9);
  d.SetLineStyle(kUserBitLn, 0x1234, kThickWidth);
  d.SetTextStyle(kSmallFont, kHorizDir, 5);
  d.SetViewPort(10, 10, 100, 100, false);
  d.MoveTo(7, 8);
  d.SetPalette(3, 5);
  // Changes what colour value 7 looks like, not palette entry 7; the last check of the test asks
  // for its standard grey back.
  d.SetRGBPalette(7, 112, 96, 0);
  d.SetActivePage(1);
  // One pixel goes on each page, so that clearing just the active page on reopening would be
  // noticed.
  d.PutPixel(1, 1, 4);
  d.SetActivePage(0);
  d.PutPixel(1, 1, 4);
  d.SetVisualPage(1);
  d.EnterTextMode();
  EXPECT_FALSE(d.InGraphicsMode());

  int driver = kEgaDriver, mode = 0;
  d.InitGraph(driver, mode, "");
  ASSERT_EQ(d.GraphResult(), kGrOk);
  EXPECT_TRUE(d.InGraphicsMode());
  EXPECT_EQ(d.GetColor(), 15);
  EXPECT_EQ(d.GetBkColor(), 0);
  EXPECT_EQ(d.GetFillSettings().pattern, kSolidFill);
  EXPECT_EQ(d.GetFillSettings().color, 15);
  EXPECT_EQ(d.GetFillPattern(), (FillBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(d.GetLineSettings().style, kSolidLn);
  EXPECT_EQ(d.GetLineSettings().pattern, 0xFFFF);
  EXPECT_EQ(d.GetLineSettings().thickness, kNormWidth);
  EXPECT_EQ(d.GetTextSettings().font, kDefaultFont);
  EXPECT_EQ(d.GetTextSettings().direction, kHorizDir);
  EXPECT_EQ(d.GetTextSettings().size, 1);
  ViewPortSettings v = d.GetViewSettings();
  EXPECT_EQ(v.x1, 0);
  EXPECT_EQ(v.y1, 0);
  EXPECT_EQ(v.x2, 639);
  EXPECT_EQ(v.y2, 199);
  EXPECT_TRUE(v.clip);
  EXPECT_EQ(d.GetX(), 0);
  EXPECT_EQ(d.GetY(), 0);
  EXPECT_EQ(d.GetActivePage(), 0);
  EXPECT_EQ(d.GetVisualPage(), 0);
  EXPECT_EQ(CountNonZero(d, 0), 0);
  EXPECT_EQ(CountNonZero(d, 1), 0);
  // Entries 0 to 5 and 7 hold their own number, 6 holds 20, and 8 to 15 hold the index plus 48.
  const int ega[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(d.GetPaletteEntry(i), ega[i]) << i;
  EXPECT_EQ(d.ColourValueRgb(7), (Rgb{170, 170, 170}));
}

TEST_F(DisplayTest, StandardColourTable) {
  // bits 5..0: secondary R G B, primary R G B; channel = 85 * (2 * primary + secondary)
  EXPECT_EQ(d.ColourValueRgb(0), (Rgb{0, 0, 0}));
  EXPECT_EQ(d.ColourValueRgb(1), (Rgb{0, 0, 170}));
  // 20 is 010100: secondary green and primary red are set, giving red 85 * 2 = 170 and green 85.
  EXPECT_EQ(d.ColourValueRgb(20), (Rgb{170, 85, 0}));
  EXPECT_EQ(d.ColourValueRgb(15), (Rgb{170, 170, 255}));
  EXPECT_EQ(d.ColourValueRgb(56), (Rgb{85, 85, 85}));
  EXPECT_EQ(d.ColourValueRgb(63), (Rgb{255, 255, 255}));
  // IndexRgb goes through the palette first: index 6 holds value 20, index 14 holds 62, which is
  // 111110 and gives 255, 255, 85.
  EXPECT_EQ(d.IndexRgb(6), (Rgb{170, 85, 0}));
  EXPECT_EQ(d.IndexRgb(14), (Rgb{255, 255, 85}));
}

TEST_F(DisplayTest, BarCoversBothCornersInAnyOrder) {
  const int corners[4][4] = {{2, 1, 5, 3}, {5, 3, 2, 1}, {5, 1, 2, 3}, {2, 3, 5, 1}};
  for (const auto& c : corners) {
    d.ClearDevice();
    d.SetFillStyle(kSolidFill, 9);
    d.Bar(c[0], c[1], c[2], c[3]);
    EXPECT_EQ(Picture(d, 0, 0, 7, 4), (std::vector<std::string>{"........", "..9999..", "..9999..",
                                                                "..9999..", "........"}))
        << c[0] << "," << c[1] << " " << c[2] << "," << c[3];
  }
}

TEST_F(DisplayTest, RectangleDrawsEachCornerOnce) {
  d.SetColor(5);
  d.Rectangle(6, 4, 1, 1);
  EXPECT_EQ(Picture(d, 0, 0, 7, 5), (std::vector<std::string>{"........", ".555555.", ".5....5.",
                                                              ".5....5.", ".555555.", "........"}));
  // Dotted: every side restarts the pattern one pixel past the corner the side
  // before it drew, so corners follow from the phase of the side that owns them.
  d.ClearDevice();
  d.SetLineStyle(kDottedLn, 0, kNormWidth);
  d.Rectangle(0, 0, 3, 3);
  // With pattern 1100 the top lights x 0 and 1. The right side starts at (3,1) and lights y 1 and
  // 2, the bottom starts at (2,3) and lights x 2 and 1, the left starts at (0,2) and lights y 2
  // and 1.
  EXPECT_EQ(Picture(d, 0, 0, 3, 3), (std::vector<std::string>{"55..", "5..5", "5..5", ".55."}));
}

TEST_F(DisplayTest, FramedBarIsBarThenOutline) {
  d.SetColor(14);
  d.SetFillStyle(kSolidFill, 6);
  // The outline takes the drawing colour and lies on the bar's own edge, so of the 4 x 3 area just
  // two pixels keep the fill colour.
  d.FramedBar(1, 1, 4, 3);
  EXPECT_EQ(Picture(d, 0, 0, 5, 4),
            (std::vector<std::string>{"......", ".eeee.", ".e66e.", ".eeee.", "......"}));
}

TEST_F(DisplayTest, ViewportMakesCoordinatesRelativeAndClips) {
  d.SetViewPort(10, 5, 15, 8, true);
  EXPECT_EQ(d.GetX(), 0);
  d.PutPixel(0, 0, 3);
  EXPECT_EQ(At(10, 5), 3);
  EXPECT_EQ(d.GetPixel(0, 0), 3);
  d.SetFillStyle(kSolidFill, 2);
  // The bar is cut to the 6 x 4 viewport, both corners included; the line below falls on y 5 + 1 =
  // 6.
  d.Bar(-20, -20, 100, 100);
  d.SetColor(4);
  d.Line(-3, 1, 30, 1);
  EXPECT_EQ(Picture(d, 8, 4, 17, 9),
            (std::vector<std::string>{"..........", "..222222..", "..444444..", "..222222..",
                                      "..222222..", ".........."}));
  // Clipping off: the same coordinates reach beyond the viewport.
  d.SetViewPort(10, 5, 15, 8, false);
  d.PutPixel(-2, -1, 7);
  d.PutPixel(7, 4, 7);
  EXPECT_EQ(At(8, 4), 7);
  EXPECT_EQ(At(17, 9), 7);
  // The screen edge clips always.
  d.PutPixel(-100, -100, 7);
  d.PutPixel(1000, 1000, 7);
}

TEST_F(DisplayTest, LineStylesStartWithBit15AtTheFirstPoint) {
  struct Case {
    int style;
    std::uint16_t user;
    const char* row;  // the pattern bits read from bit 15 down, twice
  };
  const Case cases[] = {
      {kSolidLn, 0, "################################"},
      {kDottedLn, 0, "##..##..##..##..##..##..##..##.."},        // CCCC
      {kCenterLn, 0, "######...####...######...####..."},        // FC78
      {kDashedLn, 0, "#####...#####...#####...#####..."},        // F8F8
      {kUserBitLn, 0x8001, "#..............##..............#"},  // user bits
  };
  for (const Case& c : cases) {
    d.ClearDevice();
    d.SetLineStyle(c.style, c.user, kNormWidth);
    d.SetColor(1);
    d.Line(0, 0, 31, 0);
    // Drawn the other way, the pattern runs from the right.
    d.Line(31, 2, 0, 2);
    std::string forward = c.row;
    // Mirrored because the second line starts at x 31: bit 15 lands there and the row reads from
    // right to left.
    std::string backward(forward.rbegin(), forward.rend());
    for (char& ch : forward) ch = ch == '#' ? '1' : '.';
    for (char& ch : backward) ch = ch == '#' ? '1' : '.';
    auto rows = Picture(d, 0, 0, 31, 2);
    EXPECT_EQ(rows[0], forward) << c.style;
    EXPECT_EQ(rows[2], backward) << c.style;
  }
}

TEST_F(DisplayTest, VerticalAndDiagonalLinesFollowThePattern) {
  d.SetLineStyle(kDottedLn, 0, kNormWidth);
  d.SetColor(2);
  // Bits are used up per pixel drawn, whatever the direction: y 5 and 4 lit, 3 and 2 skipped, 1
  // and 0 lit. The diagonal spends one bit per step too.
  d.Line(0, 5, 0, 0);  // upwards from y 5
  d.Line(2, 0, 7, 5);  // 45 degrees
  EXPECT_EQ(Picture(d, 0, 0, 7, 5), (std::vector<std::string>{"2.2.....", "2..2....", "........",
                                                              "........", "2.....2.", "2......2"}));
}

TEST_F(DisplayTest, ThickLinesAddTheirNeighbours) {
  d.SetLineStyle(kSolidLn, 0, kThickWidth);
  d.SetColor(3);
  d.Line(1, 2, 4, 2);  // horizontal: widened up and down
  d.Line(7, 1, 7, 3);  // vertical: widened left and right
  d.Line(1, 6, 5, 7);  // mostly horizontal: widened up and down
  auto rows = Picture(d, 0, 0, 9, 8);
  EXPECT_EQ(rows[0], "..........");
  EXPECT_EQ(rows[1], ".3333.333.");
  EXPECT_EQ(rows[2], ".3333.333.");
  EXPECT_EQ(rows[3], ".3333.333.");
  EXPECT_EQ(rows[4], "..........");
  // A run of 4 with a drop of 1 steps down half way: (1,6) (2,6) (3,7) (4,7)
  // (5,7), each with the pixels above and below.
  EXPECT_EQ(rows[5], ".33.......");
  EXPECT_EQ(rows[6], ".33333....");
  EXPECT_EQ(rows[7], ".33333....");
  EXPECT_EQ(rows[8], "...333....");
}

TEST_F(DisplayTest, FillPatternsAreAnchoredToTheScreen) {
  d.SetFillStyle(kLtSlashFill, 4);
  d.Bar(0, 0, 7, 7);
  d.Bar(21, 13, 36, 28);  // a bar at another offset, partly covering two cells
  // ltslash row y has its bit at x = 7 - y: a thin rising diagonal.
  EXPECT_EQ(Picture(d, 0, 0, 7, 7),
            (std::vector<std::string>{".......4", "......4.", ".....4..", "....4...", "...4....",
                                      "..4.....", ".4......", "4......."}));
  for (int y = 13; y <= 28; ++y) {
    for (int x = 21; x <= 36; ++x) {
      // The bar starts at (21,13), not at a multiple of 8, yet matches the first cell by screen
      // position modulo 8; a pattern starting at the bar's corner would be shifted by 5 both ways.
      EXPECT_EQ(At(x, y), At(x % 8, y % 8)) << x << "," << y;
    }
  }
  // A viewport does not move the anchor.
  d.SetViewPort(3, 2, 50, 50, true);
  d.SetFillStyle(kLtSlashFill, 5);
  d.Bar(0, 0, 7, 7);
  // Relative to the viewport this is (1,1), which a pattern moved with it would leave dark.
  EXPECT_EQ(At(4, 3), 5);  // 4 + 3 == 7
  EXPECT_EQ(At(3, 2), 0);
}

TEST_F(DisplayTest, PatternZeroBitsPaintIndexZero) {
  d.SetFillStyle(kSolidFill, 9);
  d.Bar(0, 0, 7, 3);
  d.SetFillStyle(kLineFill, 12);
  d.Bar(0, 0, 7, 3);
  // Rows 2 and 3 of the pattern have no bits set, and the 9 drawn there before is replaced by 0: a
  // bar paints its gaps too.
  EXPECT_EQ(Picture(d, 0, 0, 7, 3),
            (std::vector<std::string>{"cccccccc", "cccccccc", "........", "........"}));
  d.SetFillStyle(kEmptyFill, 12);
  d.Bar(0, 0, 7, 3);
  EXPECT_EQ(CountNonZero(d, 0), 0);
}

TEST_F(DisplayTest, UserFillPattern) {
  const FillBytes checker{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  d.SetFillPattern(checker, 13);
  EXPECT_EQ(d.GetFillSettings().pattern, kUserFill);
  EXPECT_EQ(d.GetFillSettings().color, 13);
  EXPECT_EQ(d.GetFillPattern(), checker);
  // 8 is a multiple of 8, so the bar begins on the first pattern row and its bit 7: 0xAA gives
  // "d.d." and 0x55 gives ".d.d".
  d.Bar(8, 8, 11, 9);
  EXPECT_EQ(Picture(d, 8, 8, 11, 9), (std::vector<std::string>{"d.d.", ".d.d"}));
}

class FloodFillTest : public DisplayTest {
 protected:
  // A closed outline in colour 6 around (2,2)-(7,5), interior (3,3)-(6,4).
  void Box() {
    d.SetColor(6);
    d.Rectangle(2, 2, 7, 5);
  }
};

TEST_F(FloodFillTest, FillsTheRegionInsideTheBorder) {
  Box();
  d.SetFillStyle(kSolidFill, 3);
  d.FloodFill(4, 3, 6);
  EXPECT_EQ(Picture(d, 0, 0, 9, 7),
            (std::vector<std::string>{"..........", "..........", "..666666..", "..633336..",
                                      "..633336..", "..666666..", "..........", ".........."}));
}

TEST_F(FloodFillTest, OtherColoursDoNotBound) {
  Box();
  d.PutPixel(4, 3, 9);  // not the border colour: filled over
  d.SetFillStyle(kSolidFill, 3);
  d.FloodFill(5, 4, 6);
  EXPECT_EQ(At(4, 3), 3);
  EXPECT_EQ(At(0, 0), 0);
}

TEST_F(FloodFillTest, LeaksThroughAGap) {
  Box();
  // Opens the outline on the right, so the fill runs out and over the whole screen, while the
  // remaining outline keeps its colour.
  d.PutPixel(7, 3, 0);
  d.SetFillStyle(kSolidFill, 3);
  d.FloodFill(4, 3, 6);
  EXPECT_EQ(At(7, 3), 3);
  EXPECT_EQ(At(0, 0), 3);
  EXPECT_EQ(At(639, 199), 3);
  EXPECT_EQ(At(4, 2), 6);
}

TEST_F(FloodFillTest, DiagonalNeighboursDoNotConnect) {
  // A diamond of border pixels touching only at corners still holds the fill.
  d.PutPixel(5, 4, 6);
  d.PutPixel(4, 5, 6);
  d.PutPixel(6, 5, 6);
  d.PutPixel(5, 6, 6);
  d.SetFillStyle(kSolidFill, 3);
  d.FloodFill(5, 5, 6);
  EXPECT_EQ(At(5, 5), 3);
  EXPECT_EQ(CountNonZero(d, 0), 5);
}

TEST_F(FloodFillTest, SeedOnTheBorderFillsNothing) {
  Box();
  d.SetFillStyle(kSolidFill, 3);
  d.FloodFill(2, 2, 6);
  // The outline alone: two rows of 6 and two sides of 2 between them.
  EXPECT_EQ(CountNonZero(d, 0), 16);
}

TEST_F(FloodFillTest, PatternedFillsTerminateAndKeepThePattern) {
  // Fill patterns that paint the border colour and index 0 inside the region.
  Box();
  d.SetFillStyle(kXHatchFill, 6);
  // The pattern paints the border colour inside the region, so a fill that judged its progress by
  // the new pixels would take them for walls and stop early.
  d.FloodFill(4, 3, 6);
  for (int y = 3; y <= 4; ++y) {
    for (int x = 3; x <= 6; ++x) {
      const std::uint8_t xhatch[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
      EXPECT_EQ(At(x, y), (xhatch[y] >> (7 - x)) & 1 ? 6 : 0) << x << "," << y;
    }
  }
  EXPECT_EQ(At(0, 0), 0);
  // Empty fill over the whole open screen: every pixel is index 0 already.
  d.ClearDevice();
  d.SetFillStyle(kEmptyFill, 3);
  // Filling index 0 with index 0 changes no pixel, so the fill cannot rely on the colours to know
  // where it has been; it still has to end.
  d.FloodFill(100, 100, 6);
  EXPECT_EQ(CountNonZero(d, 0), 0);
}

TEST_F(FloodFillTest, StopsAtTheViewportEdge) {
  d.SetViewPort(10, 10, 13, 12, true);
  d.SetFillStyle(kSolidFill, 3);
  d.FloodFill(1, 1, 6);
  // The viewport spans 4 x 3 pixels and acts as a border although none was drawn.
  EXPECT_EQ(CountNonZero(d, 0), 12);
  EXPECT_EQ(At(10, 10), 3);
  EXPECT_EQ(At(13, 12), 3);
}

TEST_F(DisplayTest, ImageRoundTripsEveryIndex) {
  // 19 x 3: a width that is not a whole number of bytes.
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 19; ++x) d.PutPixel(20 + x, 30 + y, (x + 5 * y) % 16);
  }
  // Six bytes besides the pixels, then 4 planes of 3 rows with 3 bytes each, as 19 pixels need 3
  // bytes: 42 in all.
  ASSERT_EQ(d.ImageSize(20, 30, 38, 32), 6u + 4 * 3 * 3);
  // A non-zero start value, so the zeros expected in the header below must have been written by
  // GetImage.
  std::vector<std::uint8_t> image(d.ImageSize(20, 30, 38, 32), 0xEE);
  d.GetImage(20, 30, 38, 32, image.data());
  EXPECT_EQ(image[0], 18);  // width - 1
  EXPECT_EQ(image[1], 0);
  EXPECT_EQ(image[2], 2);  // height - 1
  EXPECT_EQ(image[3], 0);
  auto before = Picture(d, 20, 30, 38, 32);
  d.ClearDevice();
  d.PutImage(100, 50, image.data(), kCopyPut);
  EXPECT_EQ(Picture(d, 100, 50, 118, 52), before);
  EXPECT_EQ(CountNonZero(d, 0), 19 * 3 - 4);  // index 0 at x 0 and 16, 11, 6 of rows 0, 1, 2
  // The third byte of a row has 5 unused bits; the pixel right of the 19 columns must not be
  // painted from them.
  EXPECT_EQ(At(119, 50), 0);
}

TEST_F(DisplayTest, ImageHoldsFourPlanesPerRow) {
  d.PutPixel(0, 0, 9);
  d.PutPixel(9, 1, 6);
  std::vector<std::uint8_t> image(d.ImageSize(0, 0, 9, 1));
  d.GetImage(0, 0, 9, 1, image.data());
  ASSERT_EQ(image.size(), 6u + 4 * 2 * 2);
  // Row 0: planes 0..3, two bytes each; colour 9 = planes 0 and 3.
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 4, image.begin() + 12),
            (std::vector<std::uint8_t>{0x80, 0, 0, 0, 0, 0, 0x80, 0}));
  // Row 1: colour 6 at x 9 = planes 1 and 2, second byte, bit 6.
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 12, image.begin() + 20),
            (std::vector<std::uint8_t>{0, 0, 0, 0x40, 0, 0x40, 0, 0}));
}

TEST_F(DisplayTest, PutImageIsClippedToTheViewport) {
  d.SetFillStyle(kSolidFill, 7);
  d.Bar(0, 0, 3, 3);
  std::vector<std::uint8_t> image(d.ImageSize(0, 0, 3, 3));
  d.GetImage(0, 0, 3, 3, image.data());
  d.ClearDevice();
  d.SetViewPort(10, 10, 11, 11, true);
  // Columns and rows 0 and 3 of the 4 x 4 image fall outside the 2 x 2 viewport, which leaves four
  // pixels.
  d.PutImage(-1, -1, image.data(), kCopyPut);
  EXPECT_EQ(CountNonZero(d, 0), 4);
  EXPECT_EQ(Picture(d, 9, 9, 12, 12), (std::vector<std::string>{"....", ".77.", ".77.", "...."}));
}

TEST_F(DisplayTest, PaletteRecoloursPixelsAlreadyDrawn) {
  d.PutPixel(5, 5, 1);
  EXPECT_EQ(d.IndexRgb(1), (Rgb{0, 0, 170}));
  auto generation = d.Generation();
  d.SetPalette(1, 15);
  // No pixel changes, but the picture seen does, so the generation has to grow.
  EXPECT_GT(d.Generation(), generation);
  EXPECT_EQ(At(5, 5), 1);
  EXPECT_EQ(d.GetPaletteEntry(1), 15);
  EXPECT_EQ(d.IndexRgb(At(5, 5)), (Rgb{170, 170, 255}));
  d.SetPalette(1, 1);
  EXPECT_EQ(d.IndexRgb(1), (Rgb{0, 0, 170}));
  EXPECT_EQ(host.trace, (std::vector<std::string>{"palette 1 15", "palette 1 1"}));
}

TEST_F(DisplayTest, BackgroundTakesTheValueOfItsEntry) {
  d.SetBkColor(6);
  EXPECT_EQ(d.GetBkColor(), 6);
  EXPECT_EQ(d.GetPaletteEntry(0), 20);
  EXPECT_EQ(d.IndexRgb(0), (Rgb{170, 85, 0}));
  // Later changes of entry 6 do not follow.
  d.SetPalette(6, 9);
  EXPECT_EQ(d.GetPaletteEntry(0), 20);
  // Background 0 is colour value 0 whatever entry 0 holds.
  d.SetPalette(0, 9);
  d.SetBkColor(0);
  EXPECT_EQ(d.GetPaletteEntry(0), 0);
  EXPECT_EQ(host.trace, (std::vector<std::string>{"palette 0 20", "palette 6 9", "palette 0 9",
                                                  "palette 0 0"}));
}

TEST_F(DisplayTest, RgbEntriesKeepTheUpperSixBits) {
  d.SetRGBPalette(6, 0x13, 0x80, 0xFF);
  // Each channel loses its low two bits and the six left are spread over 0 to 255: 0x13 leaves 4
  // and gives 0x10, 0x80 leaves 32 and gives 0x82, 0xFF leaves 63 and gives 0xFF.
  EXPECT_EQ(d.ColourValueRgb(6), (Rgb{0x10, 0x82, 0xFF}));
  d.SetRGBPalette(6, 3, 0x7F, 0x40);
  EXPECT_EQ(d.ColourValueRgb(6), (Rgb{0x00, 0x7D, 0x41}));
  EXPECT_EQ(d.IndexRgb(6), (Rgb{170, 85, 0})) << "entry 6 shows colour value 20";
  d.SetPalette(2, 6);
  EXPECT_EQ(d.IndexRgb(2), (Rgb{0x00, 0x7D, 0x41}));
  EXPECT_EQ(host.trace[0], "rgb 6 19 128 255");
  EXPECT_EQ(host.trace[1], "rgb 6 3 127 64");
}

TEST_F(DisplayTest, PlanesRoundTrip) {
  toolkit::DrawAllColours(d);
  Planes planes;
  d.ReadPlanes(planes);
  auto before = Picture(d, 0, 0, 639, 199);
  // Clearing in between means that the match can only come from WritePlanes.
  d.ClearDevice();
  d.WritePlanes(planes);
  EXPECT_EQ(Picture(d, 0, 0, 639, 199), before);
}

TEST_F(DisplayTest, PlanesHoldOneColourBitEach) {
  d.PutPixel(0, 0, 9);
  Planes planes;
  d.ReadPlanes(planes);
  for (std::size_t i = 0; i < planes.size(); ++i) {
    // A plane takes 640 * 200 / 8 = 16000 bytes, so plane 3 starts at 48000. Colour 9 is 1001,
    // which sets the first bit of planes 0 and 3.
    std::uint8_t expected = (i == 0 || i == 48000) ? 0x80 : 0;
    ASSERT_EQ(planes[i], expected) << i;
  }
  // Pixel (x, y) sits in byte y * 80 + x / 8 at bit 7 - x % 8.
  d.ClearDevice();
  d.PutPixel(13, 2, 2);
  d.ReadPlanes(planes);
  // x 13 falls in byte 1 of its row at bit 7 - 5 = 2, hence 0x04; colour 2 puts it in plane 1,
  // which starts at 16000.
  EXPECT_EQ(planes[16000 + 2 * 80 + 1], 0x04);
  // Zeroed, because WritePlanes replaces the whole page from it; the pixel at (13,2) is gone
  // afterwards and one is left.
  Planes written{};
  written[32000 + 199 * 80 + 79] = 0x01;
  d.WritePlanes(written);
  EXPECT_EQ(At(639, 199), 4);
  EXPECT_EQ(CountNonZero(d, 0), 1);
}

TEST_F(DisplayTest, PagesAreSeparateAndTheVisualPageIsTraced) {
  d.SetActivePage(1);
  auto generation = d.Generation();
  d.PutPixel(3, 3, 5);
  EXPECT_EQ(d.Generation(), generation) << "drawing out of sight shows nothing new";
  EXPECT_EQ(d.PagePixels(1)[3 * 640 + 3], 5);
  EXPECT_EQ(d.PagePixels(0)[3 * 640 + 3], 0);
  d.SetVisualPage(1);
  EXPECT_GT(d.Generation(), generation);
  generation = d.Generation();
  d.SetActivePage(0);
  d.PutPixel(4, 4, 5);
  EXPECT_EQ(d.Generation(), generation);
  d.SetActivePage(1);
  d.PutPixel(4, 4, 5);
  EXPECT_GT(d.Generation(), generation);
  EXPECT_EQ(host.trace, (std::vector<std::string>{"page 1"}));
}

TEST_F(DisplayTest, ClearDeviceClearsTheActivePageAndHomesThePosition) {
  d.SetActivePage(1);
  d.PutPixel(1, 1, 3);
  d.SetActivePage(0);
  d.PutPixel(1, 1, 3);
  d.MoveTo(50, 60);
  d.ClearDevice();
  EXPECT_EQ(CountNonZero(d, 0), 0);
  EXPECT_EQ(CountNonZero(d, 1), 1);
  EXPECT_EQ(d.GetX(), 0);
  EXPECT_EQ(d.GetY(), 0);
}

TEST_F(DisplayTest, GettersReturnWhatWasSet) {
  d.SetLineStyle(kUserBitLn, 0xA5A5, kThickWidth);
  EXPECT_EQ(d.GetLineSettings().pattern, 0xA5A5);
  EXPECT_EQ(d.GetLineSettings().thickness, kThickWidth);
  d.SetFillStyle(kHatchFill, 11);
  EXPECT_EQ(d.GetFillSettings().pattern, kHatchFill);
  EXPECT_EQ(d.GetFillSettings().color, 11);
  d.SetTextStyle(kTriplexFont, kHorizDir, 3);
  EXPECT_EQ(d.GetTextSettings().font, kTriplexFont);
  EXPECT_EQ(d.GetTextSettings().size, 3);
  d.SetViewPort(5, 6, 70, 80, false);
  EXPECT_EQ(d.GetViewSettings().x2, 70);
  EXPECT_FALSE(d.GetViewSettings().clip);
  d.MoveTo(-4, 9);
  EXPECT_EQ(d.GetX(), -4);
  EXPECT_EQ(d.GetY(), 9);
  // Settings the library cannot take are refused and leave the old ones.
  d.SetViewPort(0, 0, 640, 10, true);
  // 640 lies one past the last column, 639. The call is refused as a whole, so the old x1 of 5
  // stays.
  EXPECT_EQ(d.GraphResult(), -11);
  EXPECT_EQ(d.GetViewSettings().x1, 5);
  // A thickness of 2 is neither the normal nor the thick width, so the style in the same call is
  // dropped with it.
  d.SetLineStyle(kSolidLn, 0, 2);
  EXPECT_EQ(d.GraphResult(), -11);
  EXPECT_EQ(d.GetLineSettings().style, kUserBitLn);
}

TEST_F(DisplayTest, DefaultFontDrawsScaledGlyphsWithoutBackground) {
  d.SetFillStyle(kSolidFill, 2);
  d.Bar(0, 0, 39, 19);
  d.SetColor(14);
  d.SetTextStyle(kDefaultFont, kHorizDir, 2);
  d.MoveTo(3, 4);
  d.OutTextXY(2, 1, "\xDB\xDB");  // two full blocks, 16 x 16 each
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      // From (2,1), two cells of 8 pixels at size 2 cover x 2 to 33 and y 1 to 16.
      bool inside = x >= 2 && x < 34 && y >= 1 && y < 17;
      ASSERT_EQ(At(x, y), inside ? 14 : 2) << x << "," << y;
    }
  }
  EXPECT_EQ(d.GetX(), 3) << "text at (x, y) leaves the position";
  EXPECT_EQ(d.GetY(), 4);
  EXPECT_EQ(d.TextWidth("abc"), 48);
  EXPECT_EQ(d.TextHeight("abc"), 16);
}

TEST_F(DisplayTest, DefaultFontGlyphsSitInEightPixelCellsAndClip) {
  d.SetViewPort(100, 50, 111, 60, true);  // 12 wide: the second cell is cut after 4 columns
  d.SetColor(9);
  d.OutTextXY(0, 3, "Ag");
  const fonts::Glyph8& a = fonts::Glyph8x8('A');
  const fonts::Glyph8& g = fonts::Glyph8x8('g');
  for (int row = 0; row < 11; ++row) {
    for (int col = 0; col < 16; ++col) {
      int x = 100 + col, y = 50 + row;
      bool lit = false;
      if (row >= 3 && col < 12) {
        const fonts::Glyph8& glyph = col < 8 ? a : g;
        // The text starts 3 rows down, so row 3 here is glyph row 0; column 8 is the leftmost bit
        // of the second glyph.
        lit = (glyph[row - 3] >> (7 - col % 8)) & 1;
      }
      ASSERT_EQ(At(x, y), lit ? 9 : 0) << col << "," << row;
    }
  }
}

TEST_F(DisplayTest, TextIsTracedWithAbsolutePositionAndJsonText) {
  d.SetViewPort(10, 20, 300, 100, true);
  d.SetColor(14);
  d.SetTextStyle(kSmallFont, kHorizDir, 5);
  d.OutTextXY(5, 5, "a\"b\\\xDB\n");
  ASSERT_EQ(host.trace.size(), 1u);
  // 15 and 25 are the viewport's corner plus (5,5); font, size, colour and the escaped text
  // follow.
  EXPECT_EQ(host.trace[0], R"(text 15 25 2 5 14 "a\"b\\\u00db\n")");
}

TEST_F(DisplayTest, StrokedFontsDrawSolidThinLinesInTheDrawingColour) {
  d.SetViewPort(8, 179, 176, 195, true);
  d.SetColor(14);
  d.SetLineStyle(kDottedLn, 0, kThickWidth);  // text ignores the line style
  d.SetTextStyle(kSmallFont, kHorizDir, 5);
  d.OutTextXY(2, 2, "Press Enter");
  EXPECT_EQ(d.TextWidth("Press Enter"), fonts::StrokeTextWidth(kSmallFont, 5, "Press Enter"));
  EXPECT_EQ(d.TextHeight("Press Enter"), fonts::StrokeTextHeight(kSmallFont, 5));
  int lit = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 640; ++x) {
      if (At(x, y) == 0) continue;
      ++lit;
      ASSERT_EQ(At(x, y), 14);
      ASSERT_TRUE(x >= 8 && x <= 176 && y >= 179 && y <= 195) << x << "," << y;
    }
  }
  // Keeps the loop above from passing on an empty screen.
  EXPECT_GT(lit, 20);
  // Both ends of every stroke are drawn, whatever the line style says.
  for (const fonts::Segment& s : fonts::StrokeText(kSmallFont, 5, 10, 181, "Press Enter")) {
    for (auto [x, y] : {std::pair{s.x1, s.y1}, std::pair{s.x2, s.y2}}) {
      // StrokeText was given (10,181), the text position (2,2) moved by the viewport's corner
      // (8,179). Stroke ends beyond the viewport are clipped, so they are not checked.
      if (x >= 8 && x <= 176 && y >= 179 && y <= 195) {
        EXPECT_EQ(At(x, y), 14) << x << "," << y;
      }
    }
  }
}

// The text that stands on the screen, as a screen reader is given it.
using Lines = std::vector<std::string>;

TEST_F(DisplayTest, ATextDrawnOverAnotherReplacesIt) {
  d.OutTextXY(10, 10, "ABC");
  d.OutTextXY(12, 11, "XYZ");
  d.OutTextXY(10, 30, "below");
  EXPECT_EQ(d.TextLines(), (Lines{"XYZ", "below"}));
}

TEST_F(DisplayTest, ABarOrAClearOverATextRemovesIt) {
  d.OutTextXY(10, 10, "ABC");
  d.OutTextXY(10, 30, "kept");
  d.SetFillStyle(kSolidFill, 6);
  d.Bar(8, 8, 40, 20);
  EXPECT_EQ(d.TextLines(), (Lines{"kept"}));
  d.ClearDevice();
  EXPECT_EQ(d.TextLines(), Lines{});
}

// The panel's way: a value erased by drawing it again in the colour under it.
TEST_F(DisplayTest, ATextRedrawnInTheColourUnderItIsErased) {
  d.SetFillStyle(kSolidFill, 11);
  d.Bar(0, 0, 200, 40);
  d.SetColor(9);
  d.OutTextXY(10, 10, "Score:");
  d.OutTextXY(10 + d.TextWidth("Score: "), 10, "100");
  EXPECT_EQ(d.TextLines(), (Lines{"Score: 100"}));
  d.SetColor(11);
  d.OutTextXY(10 + d.TextWidth("Score: "), 10, "100");
  EXPECT_EQ(d.TextLines(), (Lines{"Score:"}));
  d.SetColor(9);
  d.OutTextXY(10 + d.TextWidth("Score: "), 10, "250");
  EXPECT_EQ(d.TextLines(), (Lines{"Score: 250"}));
}

TEST_F(DisplayTest, OnlyTheVisualPagesTextsAreShownAndTold) {
  d.OutTextXY(10, 10, "page 0");
  const int told = host.texts_changed;
  d.SetActivePage(1);
  d.OutTextXY(10, 10, "page 1");
  EXPECT_EQ(host.texts_changed, told) << "a hidden page's text is not news";
  EXPECT_EQ(d.TextLines(), (Lines{"page 0"}));
  d.SetVisualPage(1);
  EXPECT_EQ(d.TextLines(), (Lines{"page 1"}));
  EXPECT_GT(host.texts_changed, told);
}

// A window: the picture under it saved, the window drawn, the picture put back.
TEST_F(DisplayTest, AWindowsTextsAreReadFirstAndLeaveWithIt) {
  d.OutTextXY(10, 10, "under the window");
  d.OutTextXY(10, 100, "beside it");
  std::vector<std::uint8_t> saved(d.ImageSize(0, 0, 200, 40));
  d.GetImage(0, 0, 200, 40, saved.data());
  d.SetFillStyle(kSolidFill, 7);
  d.Bar(0, 0, 200, 40);
  d.OutTextXY(20, 20, "Sound [Y/N] ?");
  EXPECT_EQ(d.TextLines(), (Lines{"Sound [Y/N] ?", "beside it"}));
  d.PutImage(0, 0, saved.data(), kCopyPut);
  EXPECT_EQ(d.TextLines(), (Lines{"under the window", "beside it"}));
}

TEST_F(DisplayTest, AWholePicturePutAsideBringsItsTextsBack) {
  d.OutTextXY(10, 10, "the board");
  Planes planes{};
  d.ReadPlanes(planes);
  int driver = kEgaDriver, mode = 0;
  d.InitGraph(driver, mode, "");
  EXPECT_EQ(d.TextLines(), Lines{});
  d.WritePlanes(planes);
  EXPECT_EQ(d.TextLines(), (Lines{"the board"}));
}

}  // namespace
}  // namespace tarvo
