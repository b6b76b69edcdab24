#pragma once

#include <array>
#include <cstdint>

#include "state/game_state.h"

namespace tarvo {

inline constexpr int kLevelCount = 3;

// The playback's pause after each square of a sequence of n squares, in ms:
// levels 1 and 2 slow down from 147 ms to 70 ms at 26 squares, level 3 plays
// in steps down to no pause at all past 20.
constexpr int FallingGap(int n) { return n < 26 ? 150 - 3 * n : 70; }
constexpr int SteppedGap(int n) {
  if (n <= 5) return 20;
  if (n <= 10) return 15;
  if (n <= 15) return 10;
  if (n <= 20) return 5;
  return 0;
}

// What sets one level's games apart.
struct LevelRules {
  int points;       // a completed round adds points times its round number to the score
  int first_offer;  // the first round whose miss may bring a repeat offer
  int offer_gap;    // a further offer needs more rounds than this past the last accepted one
  int notice_at;    // the games finished in a run at which the play-again Y shows the notice
  int (*gap_after_square)(int n);  // the playback's tempo
  bool no_square_twice;            // a new square never repeats the one before it
};

// Entry level - 1 holds the rules of the level.
inline constexpr std::array<LevelRules, kLevelCount> kLevelRules = {{
    {100, 13, 4, 50, FallingGap, false},
    {150, 10, 3, 40, FallingGap, true},
    {200, 9, 3, 35, SteppedGap, false},
}};

// One level's items of G, by reference (level 1: BestText1, HighScoreText1, ...), and its rules.
struct LevelFields {
  Text& BestText;
  Text& HighScoreText;
  Text& ChampionText;
  std::int16_t& BestValue;
  std::uint16_t& Score;
  std::int16_t& GamesAtLevel;
  std::int16_t& LastRepeat;
  const LevelRules& Rules;
};

// Gives the items of level 1 or 2, and of level 3 for any other number.
LevelFields ForLevel(int level);
// Gives the items of the level a game plays by: 1 for Level "1", 2 for "2", 3 for any other text.
LevelFields ForCurrentLevel();
// Gives the level that Level names literally: 1, 2 or 3, or 0 for any other text.
int NamedLevel();

}  // namespace tarvo
