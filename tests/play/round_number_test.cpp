#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/game_player.h"
#include "support/picture_region.h"

namespace tarvo {
namespace {

using toolkit::GamePlayer;
using toolkit::HeadlessRun;
using toolkit::TraceLine;
using toolkit::Turn;

TEST(RoundNumberTest, AThreeDigitRoundNumberReplacesTheOneBeforeItWhole) {
  // Level 3 to round 103; each turn starts with the number of the round before it shown.
  // The play-again question then puts "0" in place of 103 for the next game.
  GamePlayer player(
      [](const Turn& t) { return t.game == 1 && t.round <= 103 ? t.All() : t.MissAt(0); });
  player.Answer("Play Level [1] [2] [3]", {"key 3"});
  player.Answer("Sequence [N]", {"key n"});
  player.Answer("[Y] Play Again [N]", {"key y", "key n"});
  std::map<int, std::vector<std::uint8_t>> shown;  // by round number shown
  HeadlessRun* running = nullptr;
  HeadlessRun run(
      [&](const std::vector<TraceLine>& trace) {
        const std::size_t turns = player.turns().size();
        std::optional<std::string> answer = player(trace);
        if (player.turns().size() > turns) {
          const int number = player.turns().back().round - 1;
          if (number >= 99 || player.turns().back().game == 2) {
            shown[number] = toolkit::Region(running->machine().display, 118, 106, 143, 116);
          }
        }
        return answer;
      },
      toolkit::Seeded(2));
  running = &run;
  ASSERT_EQ(run.Run(), 0) << run.errors();

  for (int number : {99, 100, 101, 102, 103, 0}) {
    ASSERT_TRUE(shown.count(number)) << number;
    EXPECT_EQ(shown[number],
              toolkit::PanelShowing(118, 106, 143, 116, 120, 107, std::to_string(number), 6))
        << "round " << number;
  }
}

}  // namespace
}  // namespace tarvo
