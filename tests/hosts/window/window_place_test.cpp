#include "hosts/window/window_place.h"

#include <gtest/gtest.h>

#include <optional>

namespace tarvo {
namespace {

struct PlaceCase {
  const char* name;
  Area usable;
  std::optional<int> width, height;
  Frame frame;
  Area place;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class FirstPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(FirstPlaceTest, FitsTheUsableAreaWithItsFrame) {
  const PlaceCase& c = GetParam();
  const Area place = FirstPlace(c.usable, c.width, c.height, c.frame);
  EXPECT_EQ(place.x, c.place.x);
  EXPECT_EQ(place.y, c.place.y);
  EXPECT_EQ(place.w, c.place.w);
  EXPECT_EQ(place.h, c.place.h);
  // The frame's top left corner is never off the usable area.
  EXPECT_GE(place.x - c.frame.left, c.usable.x);
  EXPECT_GE(place.y - c.frame.top, c.usable.y);
}

constexpr Frame kNoFrame{};
// A title bar of 30 points and thin borders.
constexpr Frame kTitleBar{30, 2, 2, 2};

INSTANTIATE_TEST_SUITE_P(
    Screens, FirstPlaceTest,
    ::testing::Values(
        PlaceCase{"NothingRememberedTwiceTheSize",
                  {0, 0, 1280, 1024},
                  {},
                  {},
                  kNoFrame,
                  {0, 32, 1280, 960}},
        PlaceCase{"NothingRememberedRoomForTheFrame",
                  {0, 0, 1280, 990},
                  {},
                  {},
                  kTitleBar,
                  {320, 269, 640, 480}},
        PlaceCase{
            "RememberedAndFitting", {0, 0, 1920, 1080}, 800, 600, kNoFrame, {560, 240, 800, 600}},
        // A window closed on a larger screen: on 1366x768 with a 28-point panel it
        // would open at y = -96, its title bar and the prompt line off the screen.
        PlaceCase{"RememberedOnALargerScreen",
                  {0, 28, 1366, 740},
                  1280,
                  960,
                  kTitleBar,
                  {211, 58, 944, 708}},
        PlaceCase{"LargerThanTheScreenTheSameShape",
                  {0, 0, 1280, 1024},
                  2000,
                  1500,
                  kNoFrame,
                  {0, 32, 1280, 960}},
        PlaceCase{
            "WiderThanTheScreen", {0, 0, 1280, 1024}, 2560, 800, kNoFrame, {0, 312, 1280, 400}},
        PlaceCase{"APanelOnTheLeft", {64, 0, 1216, 1024}, 1280, 960, kNoFrame, {64, 56, 1216, 912}},
        PlaceCase{"NeverSmallerThanTheSmallestWindow",
                  {0, 0, 300, 200},
                  1280,
                  960,
                  kNoFrame,
                  {0, 0, 320, 240}}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tarvo
