/*
 * Checks RenderPicture, which turns the state of a whole Machine into one RGB image. In graphics
 * mode it shows the visual page through the palette and the colour table, with the mouse arrow on
 * top; in text mode it draws the console's cells with their font and the cursor. The tests set up
 * the machine through its own drawing, console and mouse calls, render, and then compare single
 * pixels.
 */
#include "platform/picture.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/fonts.h"
#include "platform/machine.h"
#include "support/fake_host.h"

namespace tarvo {
namespace {

class PictureTest : public ::testing::Test {
 protected:
  void OpenGraphics() {
    int driver = kEgaDriver;
    int mode = 0;
    m.display.InitGraph(driver, mode, "");
    ASSERT_EQ(m.display.GraphResult(), kGrOk);
  }
  void ShowPointerAt(int x, int y) {
    // The order matters: a reset (ax = 0) centres and hides the pointer, so it has to come before
    // placing and showing it.
    MouseRegisters reset{};
    m.mouse.Int33(reset);
    MouseRegisters place;
    place.ax = 4;
    place.cx = static_cast<std::uint16_t>(x);
    place.dx = static_cast<std::uint16_t>(y);
    m.mouse.Int33(place);
    MouseRegisters show;
    show.ax = 1;
    m.mouse.Int33(show);
    ASSERT_TRUE(m.mouse.PointerVisible());
  }

  static MachineConfig TwoButtons() {
    MachineConfig config;
    config.mouse_buttons = 2;
    return config;
  }

  // The host must be declared before the machine, which is built with it: members are constructed
  // in the order they are declared.
  toolkit::FakeHost host;
  Machine m{host, TwoButtons()};
};

Rgb PixelAt(const RgbImage& image, int x, int y) {
  // Rows follow one another with three bytes to a pixel. In an image 640 wide, (3, 3) starts at
  // byte (3 * 640 + 3) * 3 = 5769.
  const auto* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
  return {p[0], p[1], p[2]};
}

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

TEST_F(PictureTest, GraphicsShowsTheVisualPageThroughPaletteAndColourTable) {
  OpenGraphics();
  m.display.SetFillStyle(kSolidFill, 2);
  m.display.Bar(0, 0, 3, 3);
  // From here on drawing goes to page 1, while page 0 stays the one on show.
  m.display.SetActivePage(1);
  m.display.SetFillStyle(kSolidFill, 3);
  m.display.Bar(10, 10, 12, 12);

  RgbImage image = RenderPicture(m);
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 200);
  ASSERT_EQ(image.rgb.size(), 640u * 200u * 3u);
  EXPECT_EQ(PixelAt(image, 3, 3), (Rgb{0, 170, 0}));  // default entry 2: green
  EXPECT_EQ(PixelAt(image, 10, 10), kBlack);          // page 1 is not shown yet

  m.display.SetVisualPage(1);
  // Two look-ups lie between a pixel and its colour: index 3 leads to colour value 5, and that to
  // an RGB value. Both are changed after drawing, and the next picture must show it without
  // anything being drawn again.
  m.display.SetPalette(3, 5);              // magenta
  m.display.SetRGBPalette(5, 200, 4, 99);  // and magenta itself changed: upper six bits count
  image = RenderPicture(m);
  EXPECT_EQ(PixelAt(image, 3, 3), kBlack);
  EXPECT_EQ(PixelAt(image, 12, 12), m.display.ColourValueRgb(5));
  EXPECT_EQ(PixelAt(image, 12, 12), m.display.IndexRgb(3));
}

TEST_F(PictureTest, PointerIsAnOutlinedArrowWithItsTipAtThePosition) {
  OpenGraphics();
  m.display.SetFillStyle(kSolidFill, 1);
  m.display.Bar(0, 0, 639, 199);
  // A copy of the page, to prove later that the arrow goes into the picture only and not into the
  // page's pixels.
  const std::vector<std::uint8_t> before(m.display.PagePixels(0),
                                         m.display.PagePixels(0) + 640 * 200);
  const Rgb blue = m.display.IndexRgb(1);
  ShowPointerAt(100, 50);

  const RgbImage image = RenderPicture(m);
  EXPECT_EQ(PixelAt(image, 100, 50), kBlack);  // the tip
  EXPECT_EQ(PixelAt(image, 101, 53), kWhite);  // inside the arrow
  EXPECT_EQ(PixelAt(image, 100, 58), kBlack);  // the left edge
  EXPECT_EQ(PixelAt(image, 99, 50), blue);     // nothing left of or above the tip
  EXPECT_EQ(PixelAt(image, 100, 49), blue);
  EXPECT_EQ(PixelAt(image, 108, 51), blue);  // right of the slanted edge
  EXPECT_EQ(PixelAt(image, 100, 70), blue);  // below the arrow
  int arrow_pixels = 0;
  for (int y = 40; y < 80; ++y) {
    // The bar made all of this area blue, so any other colour belongs to the arrow.
    for (int x = 90; x < 120; ++x) arrow_pixels += PixelAt(image, x, y) == blue ? 0 : 1;
  }
  EXPECT_GT(arrow_pixels, 60);
  // 176 is 11 * 16, so the arrow must not fill its whole box.
  EXPECT_LT(arrow_pixels, 176);  // within an 11x16 box
  EXPECT_TRUE(std::equal(before.begin(), before.end(), m.display.PagePixels(0)));

  MouseRegisters hide;
  hide.ax = 2;
  m.mouse.Int33(hide);
  EXPECT_EQ(PixelAt(RenderPicture(m), 101, 53), blue);
}

TEST_F(PictureTest, PointerAtTheCornerIsClipped) {
  OpenGraphics();
  m.display.SetFillStyle(kSolidFill, 1);
  m.display.Bar(0, 0, 639, 199);
  ShowPointerAt(639, 199);
  // Only the tip fits into the picture. Without clipping, the rest of the arrow would wrap to the
  // start of the next row or run past the end of the image.
  const RgbImage image = RenderPicture(m);
  EXPECT_EQ(PixelAt(image, 639, 199), kBlack);
  EXPECT_EQ(PixelAt(image, 638, 198), m.display.IndexRgb(1));
}

TEST_F(PictureTest, TextModeShowsTheConsoleCellsWithCursor) {
  m.console.TextMode();
  m.console.TextColor(14);
  m.console.Write("A");
  const RgbImage image = RenderPicture(m);
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 400);
  const fonts::Glyph16& a = fonts::Glyph8x16('A');
  const Rgb yellow{255, 255, 85};
  int lit = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      // The top bit of a glyph's row is its leftmost pixel, so x = 0 tests 0x80 and x = 7 tests
      // 0x01.
      const bool on = a[y] & (0x80 >> x);
      lit += on;
      EXPECT_EQ(PixelAt(image, x, y), on ? yellow : kBlack) << x << "," << y;
    }
  }
  // Guards the comparison above: with a blank glyph, an all-black cell would pass it.
  EXPECT_GT(lit, 10);
  // The cursor stands in the next cell, an underline in the cell's colour.
  ASSERT_EQ(m.console.CursorX(), 1);
  // The low four bits of the attribute are the text colour.
  const Rgb cursor = TextColourRgb(m.console.Cells()[1].attr & 15);
  EXPECT_NE(cursor, kBlack);
  for (int x = 8; x < 16; ++x) {
    EXPECT_EQ(PixelAt(image, x, 13), cursor);
    EXPECT_EQ(PixelAt(image, x, 14), cursor);
    // Rows 12 and 15 frame the cursor, which fills rows 13 and 14 of the 16 and no more.
    EXPECT_EQ(PixelAt(image, x, 12), kBlack);
    EXPECT_EQ(PixelAt(image, x, 15), kBlack);
  }
  // In the off half of its blink the cell shows what stands in it.
  const RgbImage off = RenderPicture(m, false);
  for (int x = 8; x < 16; ++x) EXPECT_EQ(PixelAt(off, x, 13), kBlack);
  // The blink concerns the cursor alone; the letter beside it stays.
  EXPECT_EQ(PixelAt(off, 2, 2), PixelAt(image, 2, 2));
}

// Colours 0 to 7 use levels 0 and 170, and 8 to 15 add 85 to each. Colour 6 is the exception: its
// green is 85, not 170, which makes it brown instead of dark yellow.
TEST(TextColours, AreTheStandardEgaColours) {
  const std::vector<Rgb> expected = {
      {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},  {170, 0, 0},   {170, 0, 170},
      {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},  {85, 255, 85}, {85, 255, 255},
      {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255}};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(TextColourRgb(i), expected[i]) << i;
}

}  // namespace
}  // namespace tarvo
