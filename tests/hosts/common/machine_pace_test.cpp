#include "hosts/common/machine_pace.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(MachinePace, PausesFallDueOnTheMachineClockWhateverTheWorkBetweenThem) {
  MachinePace pace(1'000'000);
  EXPECT_EQ(pace.StartPause(1'000'000, 50), 1'050'000);
  // 15 ms of work after the pause: taken out of the next one.
  EXPECT_EQ(pace.StartPause(1'065'000, 70), 1'120'000);
  EXPECT_EQ(pace.machine_us(), 120'000);
}

TEST(MachinePace, AProgramFarBehindGoesOnFromWhereItIs) {
  MachinePace pace(0);
  pace.StartPause(0, 50);
  // Just within the lag it may catch up: the pause still ends on time.
  EXPECT_EQ(pace.StartPause(50'000 + MachinePace::kMaxLagUs, 10), 60'000);
  // Further behind (a frozen page): the whole pause comes after now.
  EXPECT_EQ(pace.StartPause(400'000, 10), 410'000);
  EXPECT_EQ(pace.origin_us(), 400'000 - 60'000);
  EXPECT_EQ(pace.machine_us(), 70'000);
}

TEST(MachinePace, WaitingRunsTheMachineClockWithTheRealOneButNeverBack) {
  MachinePace pace(5'000);
  pace.StartPause(5'000, 100);
  pace.FollowRealClock(50'000);  // still in the pause's time
  EXPECT_EQ(pace.machine_us(), 100'000);
  pace.FollowRealClock(905'000);
  EXPECT_EQ(pace.machine_us(), 900'000);
  EXPECT_EQ(pace.StartPause(905'000, 20), 925'000);
}

TEST(MachinePace, HeldTimeMovesThePauseUnderWayAndAllAfterIt) {
  MachinePace pace(0);
  EXPECT_EQ(pace.StartPause(0, 100), 100'000);
  // Hidden for 3 s, 40 ms into the pause: the 60 ms left of it come after.
  pace.Hold(3'000'000);
  EXPECT_EQ(pace.origin_us() + pace.machine_us(), 3'100'000);
  EXPECT_EQ(pace.StartPause(3'100'000, 10), 3'110'000);
  pace.FollowRealClock(3'200'000);
  EXPECT_EQ(pace.machine_us(), 200'000);
}

TEST(PauseLateness, CountsFromTheDeadlineOrFromALateStart) {
  EXPECT_EQ(PauseLateness(1'000'300, 900'000, 1'000'000), 300);
  EXPECT_EQ(PauseLateness(1'000'000, 900'000, 1'000'000), 0);
  // Asked for when its end had passed: late by what it took.
  EXPECT_EQ(PauseLateness(2'000'040, 2'000'000, 1'000'000), 40);
}

}  // namespace
}  // namespace tarvo
