#include "hosts/common/host_pointer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/mouse_driver.h"
#include "support/fake_host.h"

namespace tarvo {
namespace {

// A 1000 by 600 window: the picture 800 by 600, bars left and right.
constexpr PictureArea kWide{100, 0, 800, 600};
// An 800 by 900 window: the picture 800 by 600, bars above and below.
constexpr PictureArea kTall{0, 150, 800, 600};
// A page's canvas, in CSS pixels, off a whole pixel.
constexpr PictureArea kCanvas{12.5, 40, 640, 480};
// The web host's pointer before the first touch.
constexpr PictureArea kUnit{0, 0, 1, 1};

struct PointCase {
  const char* name;
  HostPoint at;
  PictureArea area;
  DriverPoint expected;
};

void PrintTo(const PointCase& c, std::ostream* os) {
  *os << c.name << " (" << c.at.x << ", " << c.at.y << ")";
}

class DriverPointAtTest : public testing::TestWithParam<PointCase> {};

TEST_P(DriverPointAtTest, FindsTheDriverPositionUnderThePointer) {
  const PointCase& c = GetParam();
  const std::optional<DriverPoint> at = DriverPointAt(c.at, c.area);
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(at->x, c.expected.x);
  EXPECT_EQ(at->y, c.expected.y);
  EXPECT_EQ(at->over, c.expected.over);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, DriverPointAtTest,
    testing::Values(PointCase{"TopLeftCorner", {100, 0}, kWide, {0, 0, true}},
                    PointCase{"TopRightCorner", {899.5, 0.5}, kWide, {639, 0, true}},
                    PointCase{"BottomLeftCorner", {100, 599.5}, kWide, {0, 199, true}},
                    PointCase{"BottomRightCorner", {899.99, 599.99}, kWide, {639, 199, true}},
                    PointCase{"Middle", {500, 300}, kWide, {320, 100, true}},
                    // A driver position is 1.25 window pixels wide and 3 high here.
                    PointCase{"JustBeforeTheSecondPosition", {101.24, 2.99}, kWide, {0, 0, true}},
                    PointCase{"OnTheSecondPosition", {101.25, 3}, kWide, {1, 1, true}},
                    PointCase{"PastTheRightEdge", {900, 300}, kWide, {639, 100, false}},
                    PointCase{"PastTheBottomEdge", {500, 600}, kWide, {320, 199, false}},
                    PointCase{"LeftBar", {50, 300}, kWide, {0, 100, false}},
                    PointCase{"RightBar", {950, 450}, kWide, {639, 150, false}},
                    PointCase{"BarAbove", {400, 100}, kTall, {320, 0, false}},
                    PointCase{"BarBelow", {400, 800}, kTall, {320, 199, false}},
                    PointCase{"TopOfTallPicture", {0, 150}, kTall, {0, 0, true}},
                    // A pointer held by the page or the window beyond their edges.
                    PointCase{"BeyondTopLeft", {-300, -40}, kWide, {0, 0, false}},
                    PointCase{"FarBeyond", {1e12, -1e12}, kWide, {639, 0, false}},
                    PointCase{"CanvasTopLeft", {12.5, 40}, kCanvas, {0, 0, true}},
                    PointCase{"CanvasBottomRight", {652.4, 519.9}, kCanvas, {639, 199, true}},
                    PointCase{"CanvasLeftOfIt", {12.4, 300}, kCanvas, {0, 108, false}},
                    PointCase{"UnitMiddle", {0.5, 0.5}, kUnit, {320, 100, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DriverPointAt, NothingWhileThePictureHasNoSizeOrAFigureIsNoNumber) {
  EXPECT_EQ(DriverPointAt({0, 0}, {0, 0, 0, 600}), std::nullopt);
  EXPECT_EQ(DriverPointAt({0, 0}, {0, 0, 800, 0}), std::nullopt);
  EXPECT_EQ(DriverPointAt({0, 0}, {0, 0, -800, 600}), std::nullopt);
  EXPECT_EQ(DriverPointAt({0, 0}, {0, 0, NAN, 600}), std::nullopt);
  EXPECT_EQ(DriverPointAt({NAN, 10}, kWide), std::nullopt);
  EXPECT_EQ(DriverPointAt({10, 10}, {0, NAN, 800, 600}), std::nullopt);
}

TEST(HostPointAt, IsTheMiddleOfTheDriverPosition) {
  EXPECT_EQ(HostPointAt(0, 0, kWide), (HostPoint{100.625, 1.5}));
  EXPECT_EQ(HostPointAt(639, 199, kWide), (HostPoint{899.375, 598.5}));
  EXPECT_EQ(HostPointAt(320, 100, kTall), (HostPoint{400.625, 451.5}));
}

// Where a host puts its pointer for a driver position is that position again.
TEST(HostPointAt, LeadsBackToEveryDriverPosition) {
  for (const PictureArea& area : {kWide, kTall, kCanvas, PictureArea{171, 0, 1024, 768}}) {
    int wrong = 0;
    for (int y = 0; y < kDriverHeight; ++y) {
      for (int x = 0; x < kDriverWidth; ++x) {
        const std::optional<DriverPoint> back = DriverPointAt(HostPointAt(x, y, area), area);
        if (back != DriverPoint{x, y, true}) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "in the picture at " << area.x << ", " << area.y;
  }
}

struct ButtonCase {
  const char* name;
  int number;   // SDL's
  int browser;  // MouseEvent.button
  DriverButton expected;
};

void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }

class DriverButtonTest : public testing::TestWithParam<ButtonCase> {};

TEST_P(DriverButtonTest, EveryHostsNameFindsTheSameDriverBits) {
  const ButtonCase& c = GetParam();
  EXPECT_EQ(DriverButtonOfNumber(c.number), c.expected);
  EXPECT_EQ(DriverButtonOfBrowser(c.browser), c.expected);
  EXPECT_EQ(DriverButtonNamed(c.name), c.expected);
}

// The driver's press bits: 1 left, 2 right, 4 middle.
INSTANTIATE_TEST_SUITE_P(Buttons, DriverButtonTest,
                         testing::Values(ButtonCase{"left", 1, 0, {1, kLeftReleased}},
                                         ButtonCase{"middle", 2, 1, {4, kMiddleReleased}},
                                         ButtonCase{"right", 3, 2, {2, kRightReleased}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DriverButton, OtherButtonsAreNoneOfTheDrivers) {
  for (const int number : {INT_MIN, -1, 0, 4, 5, INT_MAX}) {
    EXPECT_EQ(DriverButtonOfNumber(number), std::nullopt) << number;
  }
  for (const int button : {INT_MIN, -1, 3, 4, INT_MAX}) {
    EXPECT_EQ(DriverButtonOfBrowser(button), std::nullopt) << button;
  }
  for (const char* name : {"", "Left", "left+right", "x1"}) {
    EXPECT_EQ(DriverButtonNamed(name), std::nullopt) << name;
  }
}

class FeedDriverTest : public testing::Test {
 protected:
  // Reset, and every event to a handler, so that the driver traces each.
  void Install(MouseDriver& mouse) {
    MouseRegisters regs;
    mouse.Int33(regs);
    regs = {0x0C, 0, 0x7F, 0, [](std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t) {}};
    mouse.Int33(regs);
  }

  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    for (const std::string& e : host.trace) {
      if (e.starts_with("mouse-event ")) events.push_back(e);
    }
    return events;
  }

  toolkit::FakeHost host;
};

TEST_F(FeedDriverTest, WithoutADriverNothingIsTaken) {
  MouseDriver mouse(host, 0);
  EXPECT_FALSE(MoveDriverPointer(mouse, {10, 20, true}));
  EXPECT_FALSE(PressDriverButton(mouse, DriverButtonNamed("left"), true));
}

TEST_F(FeedDriverTest, AMoveIsTakenWhenThePointerMoves) {
  MouseDriver mouse(host, 2);
  Install(mouse);
  EXPECT_FALSE(MoveDriverPointer(mouse, {320, 100, true}));  // where a reset puts it
  EXPECT_TRUE(MoveDriverPointer(mouse, {10, 20, false}));
  EXPECT_EQ(mouse.X(), 10);
  EXPECT_EQ(mouse.Y(), 20);
  EXPECT_EQ(Events(), (std::vector<std::string>{"mouse-event 1 0 10 20"}));
}

// Condition and button state in the trace: right pressed 8, middle 20,
// right let go 10, middle 40.
TEST_F(FeedDriverTest, ButtonsPressAndLetGoAtThePointer) {
  MouseDriver mouse(host, 3);
  Install(mouse);
  MoveDriverPointer(mouse, {5, 6, true});
  EXPECT_TRUE(PressDriverButton(mouse, DriverButtonOfBrowser(2), true));
  EXPECT_TRUE(PressDriverButton(mouse, DriverButtonOfNumber(2), true));
  EXPECT_TRUE(PressDriverButton(mouse, DriverButtonOfNumber(3), false));
  EXPECT_TRUE(PressDriverButton(mouse, DriverButtonOfBrowser(1), false));
  EXPECT_FALSE(PressDriverButton(mouse, DriverButtonOfNumber(4), true));
  EXPECT_EQ(Events(), (std::vector<std::string>{"mouse-event 1 0 5 6", "mouse-event 8 2 5 6",
                                                "mouse-event 20 6 5 6", "mouse-event 10 4 5 6",
                                                "mouse-event 40 0 5 6"}));
}

}  // namespace
}  // namespace tarvo
