/*
 * Checks a mouse driver with two sides. The program calls it through Int33 with registers, where
 * ax picks the function, and the host feeds it movement and buttons through HostMove, HostPlace,
 * HostPress and HostRelease. Both sides work on the same position, ranges and handler, so what the
 * program sets decides where a host movement ends and whether it is reported. Results are read
 * from the driver's getters, from the host's trace and from the events list that RecordEvent
 * fills.
 */
#include "platform/mouse_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_host.h"

namespace tarvo {
namespace {

using toolkit::FakeHost;

// The four values a handler is called with: the conditions that occurred, the buttons still held,
// and the pointer's x and y. {kLeftReleased, 2, 400, 120} means the left button was let go at
// (400, 120) with the right one still down.
struct Event {
  std::uint16_t ax, bx, cx, dx;
  bool operator==(const Event&) const = default;
};

// RecordEvent is a free function with no test object to write to, so its list is global, and SetUp
// empties it before each test.
std::vector<Event> events;

void RecordEvent(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, std::uint16_t dx) {
  events.push_back({ax, bx, cx, dx});
}

class MouseDriverTest : public ::testing::Test {
 protected:
  void SetUp() override { events.clear(); }

  MouseRegisters Call(MouseDriver& driver, std::uint16_t ax, std::uint16_t cx = 0,
                      std::uint16_t dx = 0, MouseHandlerProc handler = nullptr) {
    MouseRegisters regs;
    regs.ax = ax;
    // A value no reset would answer with, so a driver that left bx alone would be noticed.
    regs.bx = 0x1234;
    regs.cx = cx;
    regs.dx = dx;
    regs.es_dx = handler;
    driver.Int33(regs);
    return regs;
  }

  FakeHost host;
};

TEST_F(MouseDriverTest, ResetReportsPresenceAndButtons) {
  struct Case {
    int buttons;
    std::uint16_t ax, bx;
    const char* trace;
  };
  for (const Case& c : {Case{0, 0, 0, "mouse-reset 0 0"}, Case{2, 0xFFFF, 2, "mouse-reset 1 2"},
                        Case{3, 0xFFFF, 3, "mouse-reset 1 3"}}) {
    // Hides the fixture's host, so each case starts with an empty trace.
    FakeHost host;
    MouseDriver driver(host, c.buttons);
    const MouseRegisters regs = Call(driver, 0);
    EXPECT_EQ(regs.ax, c.ax) << c.buttons;
    EXPECT_EQ(regs.bx, c.bx) << c.buttons;
    EXPECT_EQ(host.trace, std::vector<std::string>{c.trace});
  }
}

// With 0 buttons there is no driver. Calls and host input alike are ignored: nothing is traced,
// and the handler passed in is not called.
TEST_F(MouseDriverTest, WithoutADriverNothingHappens) {
  MouseDriver driver(host, 0);
  EXPECT_FALSE(driver.Installed());
  Call(driver, 0x0C, 0x55, 0, RecordEvent);
  Call(driver, 1);
  Call(driver, 7, 100, 200);
  Call(driver, 4, 150, 50);
  driver.HostMove(10, 10);
  driver.HostRelease(kLeftReleased);
  EXPECT_FALSE(driver.PointerVisible());
  EXPECT_TRUE(host.trace.empty());
  EXPECT_TRUE(events.empty());
}

// Functions 7 and 8 set the x and y ranges, and function 4 the position. A reset undoes all three:
// the pointer goes to the middle of 640x200, and it can reach 0 to 639 and 0 to 199 again.
TEST_F(MouseDriverTest, ResetCentresThePointerAndRestoresTheFullRanges) {
  MouseDriver driver(host, 2);
  Call(driver, 7, 190, 634);
  Call(driver, 8, 3, 196);
  Call(driver, 4, 408, 95);
  Call(driver, 0);
  EXPECT_EQ(driver.X(), 320);
  EXPECT_EQ(driver.Y(), 100);
  driver.HostMove(5000, -40);
  EXPECT_EQ(driver.X(), 639);
  EXPECT_EQ(driver.Y(), 0);
  driver.HostMove(-3, 250);
  EXPECT_EQ(driver.X(), 0);
  EXPECT_EQ(driver.Y(), 199);
}

// The pointer shows while the counter is 0, and a reset sets it to -1. The calls below take it
// through 0, 0, -1, -2, -1, 0, and the last reset back to -1. Each call is traced, even when the
// pointer's visibility stays the same.
TEST_F(MouseDriverTest, ShowAndHideFollowTheDriverCounter) {
  MouseDriver driver(host, 2);
  Call(driver, 0);
  EXPECT_FALSE(driver.PointerVisible());
  Call(driver, 1);
  EXPECT_TRUE(driver.PointerVisible());
  Call(driver, 1);  // the counter stops at 0
  Call(driver, 2);
  EXPECT_FALSE(driver.PointerVisible());
  Call(driver, 2);
  Call(driver, 1);
  EXPECT_FALSE(driver.PointerVisible());  // two hides need two shows
  Call(driver, 1);
  EXPECT_TRUE(driver.PointerVisible());
  Call(driver, 0);
  EXPECT_FALSE(driver.PointerVisible());
  EXPECT_EQ(host.trace, (std::vector<std::string>{"mouse-reset 1 2", "pointer on", "pointer on",
                                                  "pointer off", "pointer off", "pointer on",
                                                  "pointer on", "mouse-reset 1 2"}));
}

TEST_F(MouseDriverTest, RangesInEitherOrderKeepThePointerInside) {
  MouseDriver driver(host, 2);
  Call(driver, 0);
  // The larger bound comes first; the driver sorts the two, as the trace "range-x 190 634" shows.
  Call(driver, 7, 634, 190);
  Call(driver, 8, 196, 3);
  // 320 already lies in 190 to 634, so setting the range did not move the pointer.
  EXPECT_EQ(driver.X(), 320);
  driver.HostMove(0, 0);
  EXPECT_EQ(driver.X(), 190);
  EXPECT_EQ(driver.Y(), 3);
  driver.HostMove(639, 199);
  EXPECT_EQ(driver.X(), 634);
  EXPECT_EQ(driver.Y(), 196);

  Call(driver, 7, 96, 96);  // pins x, and moves the pointer there at once
  EXPECT_EQ(driver.X(), 96);
  driver.HostMove(500, 100);
  EXPECT_EQ(driver.X(), 96);
  EXPECT_EQ(driver.Y(), 100);
  EXPECT_EQ(host.trace, (std::vector<std::string>{"mouse-reset 1 2", "range-x 190 634",
                                                  "range-y 3 196", "range-x 96 96"}));
}

TEST_F(MouseDriverTest, RangesCompareAsSignedNumbers) {
  MouseDriver driver(host, 2);
  Call(driver, 0);
  // -10 arrives in the register as 65526. Read as unsigned, the range would be 50 to 65526 and y =
  // 100 would pass; read as signed it is -10 to 50, so y is held at 50.
  Call(driver, 8, 50, static_cast<std::uint16_t>(-10));
  driver.HostMove(10, 100);
  EXPECT_EQ(driver.Y(), 50);
  EXPECT_EQ(host.trace.back(), "range-y -10 50");
}

TEST_F(MouseDriverTest, SetPositionIsClampedIntoTheRanges) {
  MouseDriver driver(host, 3);
  Call(driver, 0);
  Call(driver, 7, 190, 634);
  Call(driver, 8, 3, 196);
  const auto placed = driver.Placements();
  Call(driver, 4, 700, static_cast<std::uint16_t>(-3));
  EXPECT_EQ(driver.X(), 634);
  EXPECT_EQ(driver.Y(), 3);
  // The count must rise with a set position, which is how a change of place made by the program
  // can be noticed from outside.
  EXPECT_GT(driver.Placements(), placed);
  Call(driver, 4, 408, 95);
  EXPECT_EQ(driver.X(), 408);
  EXPECT_EQ(driver.Y(), 95);
  // The trace keeps the position as asked for, 700 and -3, not the clamped one.
  EXPECT_EQ(host.trace[host.trace.size() - 2], "pointer-at 700 -3");
  EXPECT_EQ(host.trace.back(), "pointer-at 408 95");
}

TEST_F(MouseDriverTest, HandlerGetsOnlyTheMaskedConditions) {
  MouseDriver driver(host, 3);
  Call(driver, 0);
  // Mask 0x55 lets movement and the three releases through, but no presses.
  Call(driver, 0x0C, 0x55, 0, RecordEvent);
  EXPECT_EQ(host.trace.back(), "mouse-handler 55");

  driver.HostMove(400, 120);
  driver.HostMove(400, 120);  // no movement, no event
  driver.HostPress(1);        // presses are not in the mask
  driver.HostPress(2);
  driver.HostRelease(kLeftReleased);
  driver.HostRelease(kRightReleased);
  driver.HostPress(1);
  driver.HostPress(4);
  driver.HostRelease(kLeftReleased | kMiddleReleased);  // let go together: one event
  // The second value is what is still held after the change. Presses 1 and 2 make 3, letting go of
  // the left button leaves 2, and letting go of the right leaves 0.
  EXPECT_EQ(events, (std::vector<Event>{
                        {kMouseMoved, 0, 400, 120},
                        {kLeftReleased, 2, 400, 120},
                        {kRightReleased, 0, 400, 120},
                        {kLeftReleased | kMiddleReleased, 0, 400, 120},
                    }));
  EXPECT_EQ(host.trace.back(), "mouse-event 44 0 400 120");

  events.clear();
  // A second install replaces the mask. The movement is no longer reported but still counts, so
  // the release comes from (10, 10), and of two buttons let go together only the left one is
  // named.
  Call(driver, 0x0C, kLeftReleased, 0, RecordEvent);
  driver.HostMove(10, 10);
  driver.HostPress(2);
  driver.HostPress(1);
  driver.HostRelease(kLeftReleased | kRightReleased);
  EXPECT_EQ(events, (std::vector<Event>{{kLeftReleased, 0, 10, 10}}));
}

TEST_F(MouseDriverTest, ReleaseAtAPlacedPositionIsOneEvent) {
  MouseDriver driver(host, 2);
  Call(driver, 0);
  Call(driver, 7, 190, 634);
  Call(driver, 0x0C, 0x55, 0, RecordEvent);
  // HostPlace moves the pointer without an event, although the mask asks for movement. The range
  // still applies: x = 100 becomes 190, and the release carries that position.
  driver.HostPlace(100, 50);
  driver.HostRelease(kLeftReleased);
  EXPECT_EQ(events, (std::vector<Event>{{kLeftReleased, 0, 190, 50}}));
}

TEST_F(MouseDriverTest, PressesReachAHandlerThatAsksForThem) {
  MouseDriver driver(host, 2);
  Call(driver, 0);
  Call(driver, 0x0C, kLeftPressed | kRightPressed, 0, RecordEvent);
  driver.HostPress(2);
  driver.HostPress(1);
  // A press counts the new button as held already: 2 for the right one, then 3 with the left. The
  // pointer has not moved since the reset, so it is at the centre.
  EXPECT_EQ(events,
            (std::vector<Event>{{kRightPressed, 2, 320, 100}, {kLeftPressed, 3, 320, 100}}));
}

TEST_F(MouseDriverTest, HandlerIsNeverCalledAfterAReset) {
  MouseDriver driver(host, 2);
  Call(driver, 0);
  Call(driver, 0x0C, 0x55, 0, RecordEvent);
  Call(driver, 0);
  driver.HostMove(100, 100);
  driver.HostPress(1);
  driver.HostRelease(kLeftReleased);
  EXPECT_TRUE(events.empty());
  // rfind from position 0 gives 0 only if the line begins with "mouse-event".
  for (const std::string& line : host.trace) EXPECT_NE(line.rfind("mouse-event", 0), 0u) << line;
}

TEST_F(MouseDriverTest, TwoButtonMouseHasNoMiddleButton) {
  for (int buttons : {2, 3}) {
    events.clear();
    FakeHost host;
    MouseDriver driver(host, buttons);
    Call(driver, 0);
    Call(driver, 0x0C, 0x55, 0, RecordEvent);
    // No press came before this release. The three-button driver reports it all the same, while
    // the two-button one drops it.
    driver.HostRelease(kMiddleReleased);
    EXPECT_EQ(events.size(), buttons == 3 ? 1u : 0u) << buttons;
  }
}

}  // namespace
}  // namespace tarvo
