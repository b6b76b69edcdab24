#include "media/mouse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "state/game_state.h"
#include "support/fake_host.h"

namespace tarvo {
namespace {

class MouseTest : public ::testing::Test {
 protected:
  void Start(int buttons) {
    bind_.reset();
    MachineConfig config;
    config.mouse_buttons = buttons;
    machine_ = std::make_unique<Machine>(host_, config);
    bind_ = std::make_unique<BindMachine>(*machine_);
    ResetGameState();
    int driver = kEgaDriver, mode = 0;
    machine_->display.InitGraph(driver, mode, "");
    host_.trace.clear();
  }

  int Count(const std::string& event) const {
    return static_cast<int>(std::count(host_.trace.begin(), host_.trace.end(), event));
  }
  bool Traced(const std::string& prefix) const {
    return std::any_of(host_.trace.begin(), host_.trace.end(),
                       [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  }

  toolkit::FakeHost host_;
  std::unique_ptr<Machine> machine_;
  std::unique_ptr<BindMachine> bind_;
};

TEST_F(MouseTest, NoDriverLeavesEveryFlagFalseAndInstallsNothing) {
  Start(0);
  SetUpMouse();
  EXPECT_FALSE(G.MousePresent);
  EXPECT_FALSE(G.TwoButtonMouse);
  EXPECT_FALSE(G.ThreeButtonMouse);
  EXPECT_FALSE(Traced("mouse-handler"));
  EXPECT_EQ(machine_->display.GetColor(), 6);
  EXPECT_EQ(machine_->display.GetBkColor(), 6);
}

struct ButtonCase {
  int reported;
  bool two;
  bool three;
};

void PrintTo(const ButtonCase& c, std::ostream* os) { *os << "driver reports " << c.reported; }

class ButtonCountTest : public MouseTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonCountTest, ButtonCountDecidesTheKindOfMouse) {
  const ButtonCase c = GetParam();
  Start(c.reported);
  SetUpMouse();
  EXPECT_TRUE(G.MousePresent);
  EXPECT_EQ(G.TwoButtonMouse, c.two);
  EXPECT_EQ(G.ThreeButtonMouse, c.three);
  EXPECT_EQ(Count("mouse-handler 55"), 1);
  // Hidden after the set-up: the first game in mouse mode shows it.
  EXPECT_FALSE(machine_->mouse.PointerVisible());
}

INSTANTIATE_TEST_SUITE_P(Counts, ButtonCountTest,
                         ::testing::Values(ButtonCase{2, true, false}, ButtonCase{3, false, true},
                                           ButtonCase{0xFFFF, true, false},
                                           ButtonCase{1, true, false}),
                         [](const auto& info) {
                           return "Reports" + std::to_string(info.param.reported);
                         });

TEST_F(MouseTest, ShowPointerCallsTheDriverOnlyOnAChange) {
  Start(2);
  SetUpMouse();
  ShowPointer(false);
  EXPECT_EQ(Count("pointer off"), 0);
  ShowPointer(true);
  ShowPointer(true);
  EXPECT_EQ(Count("pointer on"), 1);
  EXPECT_TRUE(machine_->mouse.PointerVisible());
  ShowPointer(false);
  ShowPointer(false);
  EXPECT_EQ(Count("pointer off"), 1);
  EXPECT_FALSE(machine_->mouse.PointerVisible());
  // One show undoes any number of hides.
  ShowPointer(true);
  EXPECT_TRUE(machine_->mouse.PointerVisible());
}

TEST_F(MouseTest, RangesTakeTheirBoundsInEitherOrder) {
  Start(2);
  SetUpMouse();
  SetHorizontalRange(634, 190);
  SetVerticalRange(196, 3);
  EXPECT_EQ(Count("range-x 190 634"), 1);
  EXPECT_EQ(Count("range-y 3 196"), 1);
  machine_->mouse.HostMove(0, 0);
  EXPECT_EQ(machine_->mouse.X(), 190);
  EXPECT_EQ(machine_->mouse.Y(), 3);
  SetHorizontalRange(96, 96);
  machine_->mouse.HostMove(600, 50);
  EXPECT_EQ(machine_->mouse.X(), 96);
}

TEST_F(MouseTest, ConfiningPutsThePointerOnTheBoard) {
  Start(3);
  SetUpMouse();
  ConfinePointerToBoard();
  const std::vector<std::string> expected = {"range-x 190 634", "range-y 3 196",
                                             "pointer-at 408 95"};
  const std::vector<std::string> last(host_.trace.end() - 3, host_.trace.end());
  EXPECT_EQ(last, expected);
  machine_->mouse.HostMove(639, 199);
  EXPECT_EQ(machine_->mouse.X(), 634);
  EXPECT_EQ(machine_->mouse.Y(), 196);
}

TEST_F(MouseTest, HandlerStoresTheFourWordsOfTheLastEvent) {
  Start(2);
  SetUpMouse();
  machine_->mouse.HostPlace(412, 57);
  machine_->mouse.HostRelease(LeftReleased);
  EXPECT_EQ(G.MouseEvent, LeftReleased);
  EXPECT_EQ(G.MouseX, 412);
  EXPECT_EQ(G.MouseY, 57);
  machine_->mouse.HostMove(500, 150);
  EXPECT_EQ(G.MouseEvent, PointerMoved);
  EXPECT_EQ(G.MouseX, 500);
  EXPECT_EQ(G.MouseY, 150);
}

TEST_F(MouseTest, AReleaseFromBeforeTheWaitNeverEndsIt) {
  Start(3);
  SetUpMouse();
  machine_->mouse.HostRelease(LeftReleased);  // while nobody waits
  host_.inputs.push_back([this] { machine_->mouse.HostRelease(RightReleased); });
  EXPECT_EQ(WaitMouseRelease(), RightReleased);
  // It blocked in the host, once, for the mouse.
  EXPECT_EQ(host_.waits, std::vector<WaitKind>{WaitKind::Mouse});
}

struct EventCase {
  const char* name;
  std::function<void(MouseDriver&)> act;
  std::uint16_t code;
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class WaitCodeTest : public MouseTest, public ::testing::WithParamInterface<EventCase> {};

// A movement ends the wait with no button; two buttons at once give a sum no
// consumer takes for one button.
TEST_P(WaitCodeTest, WaitGivesTheReleaseBitsOfTheEvent) {
  Start(3);
  SetUpMouse();
  host_.inputs.push_back([this] { GetParam().act(machine_->mouse); });
  EXPECT_EQ(WaitMouseRelease(), GetParam().code);
  EXPECT_EQ(G.MouseEvent, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Events, WaitCodeTest,
    ::testing::Values(
        EventCase{"move", [](MouseDriver& m) { m.HostMove(10, 10); }, 0},
        EventCase{"left", [](MouseDriver& m) { m.HostRelease(kLeftReleased); }, LeftReleased},
        EventCase{"middle", [](MouseDriver& m) { m.HostRelease(kMiddleReleased); }, MiddleReleased},
        EventCase{"both", [](MouseDriver& m) { m.HostRelease(kLeftReleased | kRightReleased); },
                  LeftReleased | RightReleased}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MouseTest, AKeyDoesNotEndTheWait) {
  Start(2);
  SetUpMouse();
  host_.inputs.push_back([this] { machine_->keyboard.Push({'y', 0x15}); });
  host_.inputs.push_back([this] { machine_->mouse.HostRelease(kLeftReleased); });
  EXPECT_EQ(WaitMouseRelease(), LeftReleased);
  EXPECT_EQ(host_.waits.size(), 2u);
}

TEST_F(MouseTest, ResetIsSafeAtAnyTime) {
  Start(0);
  MouseReset();  // before any set-up, with no driver
  EXPECT_EQ(G.MouseInfo.Present, 0);
  EXPECT_EQ(G.CursorState, -1);
  ShowPointer(false);
  EXPECT_EQ(Count("pointer off"), 0);

  Start(3);
  SetUpMouse();
  ShowPointer(true);
  MouseReset();
  EXPECT_EQ(G.MouseInfo.Present, 1);
  EXPECT_EQ(G.MouseInfo.Buttons, 3);
  EXPECT_FALSE(machine_->mouse.PointerVisible());
  // The handler is gone: a release reaches nobody.
  G.MouseEvent = 0;
  machine_->mouse.HostRelease(kLeftReleased);
  EXPECT_EQ(G.MouseEvent, 0);
  // Right after a reset a hide makes no driver call.
  host_.trace.clear();
  ShowPointer(false);
  EXPECT_EQ(Count("pointer off"), 0);
}

}  // namespace
}  // namespace tarvo
