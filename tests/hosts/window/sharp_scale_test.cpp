/*
 * Scales small generated images with SharpScaler and checks the output pixels. Gradient makes the
 * source, Scaled gives it to a new scaler and returns packed 32-bit pixels, and the tests compare
 * these with the source pixel each should come from, at whole multiples and between them.
 */
#include "hosts/window/sharp_scale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tarvo {
namespace {

// Every pixel a different colour: red from x, green from y.
RgbImage Gradient(int w, int h) {
  RgbImage image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      // Colours are distinct only up to 256 pixels each way, since the casts wrap beyond that.
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 200;
    }
  }
  return image;
}

std::vector<std::uint32_t> Scaled(const RgbImage& image, int w, int h) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
  SharpScaler scaler;
  // The last argument is the row length in bytes: four per pixel, no padding.
  scaler.Scale(image, w, h, out.data(), w * 4);
  return out;
}

TEST(SharpScalerTest, WholeMultiplesRepeatEveryPixelExactly) {
  const RgbImage image = Gradient(64, 20);
  const std::vector<std::uint32_t> out = Scaled(image, 128, 100);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 128; ++x) {
      // Columns double and rows repeat five times: output (5,7) comes from source (2,1), giving
      // 0x0201C8.
      const std::uint32_t want =
          static_cast<std::uint32_t>(x / 2) << 16 | static_cast<std::uint32_t>(y / 5) << 8 | 200;
      ASSERT_EQ(out[static_cast<std::size_t>(y) * 128 + x], want) << x << "," << y;
    }
  }
}

TEST(SharpScalerTest, BetweenMultiplesOnlyTheRowsAtASourceEdgeAreBlended) {
  // Rows alternately black and white, 200 to 960: 4.8 rows each.
  RgbImage image = Gradient(64, 200);
  for (std::size_t i = 0; i < image.rgb.size(); ++i) {
    image.rgb[i] = (i / (64 * 3)) % 2 ? 255 : 0;
  }
  const std::vector<std::uint32_t> out = Scaled(image, 64, 960);
  std::vector<int> pure(200, 0);
  int blended = 0;
  for (int y = 0; y < 960; ++y) {
    const std::uint32_t row = out[static_cast<std::size_t>(y) * 64];
    for (int x = 1; x < 64; ++x) {
      ASSERT_EQ(out[static_cast<std::size_t>(y) * 64 + x], row) << x << "," << y;
    }
    const int source = y * 200 / 960;
    if (row == 0 || row == 0xFFFFFF) {
      // A pure row shows the source row it lies on.
      EXPECT_EQ(row == 0xFFFFFF, source % 2 == 1) << "row " << y;
      ++pure[static_cast<std::size_t>(source)];
    } else {
      ++blended;
    }
  }
  // Smooth scaling alone would blend nearly every row.
  EXPECT_LE(blended, 200);
  // Source row 1 covers output 4.8 to 9.6, so rows 5 to 8 lie wholly inside it; three must be
  // pure.
  for (int r = 0; r < 200; ++r) EXPECT_GE(pure[static_cast<std::size_t>(r)], 3) << "row " << r;
}

}  // namespace
}  // namespace tarvo
