#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/window/sharp_scale.h"

namespace tarvo {
namespace {

constexpr int kW = 640;
constexpr int kH = 480;

// Neighbours all differ, so that a blend of two shows which two it took.
RgbImage Noise(int w, int h) {
  RgbImage image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
  std::uint32_t state = 12345;
  for (std::uint8_t& v : image.rgb) {
    state = state * 1103515245u + 12345u;
    v = static_cast<std::uint8_t>(state >> 16);
  }
  return image;
}

void Paint(RgbImage& image, const PixelRect& r, std::uint8_t value) {
  for (int y = r.y; y < r.y + r.h; ++y) {
    for (int x = r.x; x < r.x + r.w; ++x) {
      std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
      p[0] = value;
      p[1] = static_cast<std::uint8_t>(255 - value);
      p[2] = value;
    }
  }
}

std::vector<std::uint32_t> Whole(const RgbImage& image, int w, int h) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
  SharpScaler scaler;
  scaler.Scale(image, w, h, out.data(), w * 4);
  return out;
}

struct PartialCase {
  const char* name;
  int width, height;  // the scaled picture's size
  PixelRect painted;  // what changes in the source
};

void PrintTo(const PartialCase& c, std::ostream* os) { *os << c.name; }

class PartialScaleTest : public ::testing::TestWithParam<PartialCase> {};

TEST_P(PartialScaleTest, TheReachOfAChangeScaledOverTheOldPictureMakesTheNewOne) {
  const PartialCase& c = GetParam();
  const RgbImage before = Noise(kW, kH);
  RgbImage after = before;
  Paint(after, c.painted, 255);
  std::vector<std::uint32_t> frame = Whole(before, c.width, c.height);
  const std::vector<std::uint32_t> want = Whole(after, c.width, c.height);
  SharpScaler scaler;
  const PixelRect changed = ChangedRect(before, after);
  const PixelRect reach = scaler.Reach(after, c.width, c.height, changed);
  scaler.Scale(after, c.width, c.height, frame.data(), c.width * 4, reach);
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * c.width + x;
      ASSERT_EQ(frame[i], want[i]) << "at " << x << "," << y << " with the reach " << reach.x << ","
                                   << reach.y << " " << reach.w << "x" << reach.h;
    }
  }
  // No more than the change at its scale, with a blended pixel either side.
  const double sx = static_cast<double>(c.width) / kW;
  const double sy = static_cast<double>(c.height) / kH;
  EXPECT_LE(reach.w, std::ceil(changed.w * sx) + 2);
  EXPECT_LE(reach.h, std::ceil(changed.h * sy) + 2);
}

TEST_P(PartialScaleTest, WritesOnlyWithinTheReach) {
  const PartialCase& c = GetParam();
  RgbImage after = Noise(kW, kH);
  Paint(after, c.painted, 255);
  const std::vector<std::uint32_t> want = Whole(after, c.width, c.height);
  // The scaler never writes the top byte.
  constexpr std::uint32_t kUntouched = 0xFF000000u;
  std::vector<std::uint32_t> frame(want.size(), kUntouched);
  SharpScaler scaler;
  const PixelRect reach = scaler.Reach(after, c.width, c.height, c.painted);
  scaler.Scale(after, c.width, c.height, frame.data(), c.width * 4, reach);
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * c.width + x;
      const bool inside =
          x >= reach.x && x < reach.x + reach.w && y >= reach.y && y < reach.y + reach.h;
      ASSERT_EQ(frame[i], inside ? want[i] : kUntouched) << "at " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, PartialScaleTest,
                         ::testing::Values(
                             // Twice the size: no pixel blended.
                             PartialCase{"OnePixelDoubled", 1280, 960, {300, 200, 1, 1}},
                             PartialCase{"TopLeftCornerDoubled", 1280, 960, {0, 0, 1, 1}},
                             PartialCase{"BottomRightCornerDoubled", 1280, 960, {639, 479, 1, 1}},
                             PartialCase{"ASquareDoubled", 1280, 960, {190, 10, 220, 90}},
                             // Two and a half times: enlarged three times, then smoothly down.
                             PartialCase{"OnePixelBlended", 1600, 1200, {300, 200, 1, 1}},
                             PartialCase{"TopLeftCornerBlended", 1600, 1200, {0, 0, 1, 1}},
                             PartialCase{"BottomRightCornerBlended", 1600, 1200, {639, 479, 1, 1}},
                             PartialCase{"ASquareBlended", 1600, 1200, {190, 10, 220, 90}},
                             PartialCase{"ARowBlended", 1600, 1200, {0, 333, 640, 1}},
                             PartialCase{"AColumnBlended", 1366, 1024, {77, 0, 1, 480}},
                             // Smaller than the picture: pixels are skipped, the rest blended.
                             PartialCase{"OnePixelShrunk", 500, 375, {301, 201, 1, 1}},
                             PartialCase{"ASquareShrunk", 500, 375, {190, 10, 220, 90}}),
                         [](const ::testing::TestParamInfo<PartialCase>& info) {
                           return info.param.name;
                         });

TEST(ChangedRectTest, SamePicturesHaveNoChange) {
  const RgbImage image = Noise(kW, kH);
  EXPECT_TRUE(ChangedRect(image, image).Empty());
}

TEST(ChangedRectTest, HoldsEveryChangedPixelAndNoMore) {
  const RgbImage before = Noise(kW, kH);
  RgbImage after = before;
  // One channel each: a change in any of them counts.
  after.rgb[(static_cast<std::size_t>(3) * kW + 600) * 3 + 2] ^= 1;
  after.rgb[(static_cast<std::size_t>(7) * kW + 5) * 3] ^= 1;
  after.rgb[(static_cast<std::size_t>(90) * kW + 40) * 3 + 1] ^= 1;
  EXPECT_EQ(ChangedRect(before, after), (PixelRect{5, 3, 596, 88}));
}

TEST(ChangedRectTest, APictureOfAnotherSizeIsAllNew) {
  EXPECT_EQ(ChangedRect(Noise(kW, 200), Noise(kW, kH)), (PixelRect{0, 0, kW, kH}));
}

TEST(ChangedRectTest, TheUnionHoldsBoth) {
  EXPECT_EQ(Union({10, 20, 5, 5}, {100, 0, 1, 1}), (PixelRect{10, 0, 91, 25}));
  EXPECT_EQ(Union({}, {100, 0, 1, 1}), (PixelRect{100, 0, 1, 1}));
  EXPECT_EQ(Union({10, 20, 5, 5}, {}), (PixelRect{10, 20, 5, 5}));
}

TEST(SharpScalerOrderTest, RedAndBlueChangePlacesForAnXbgrSurface) {
  const RgbImage image = Noise(kW, kH);
  const std::vector<std::uint32_t> xrgb = Whole(image, 1600, 1200);
  std::vector<std::uint32_t> xbgr(xrgb.size());
  SharpScaler scaler;
  scaler.Scale(image, 1600, 1200, xbgr.data(), 1600 * 4, SharpScaler::Order::kXbgr);
  for (std::size_t i = 0; i < xrgb.size(); ++i) {
    const std::uint32_t v = xrgb[i];
    ASSERT_EQ(xbgr[i], (v & 0xFFu) << 16 | (v & 0xFF00u) | v >> 16) << "pixel " << i;
  }
}

}  // namespace
}  // namespace tarvo
