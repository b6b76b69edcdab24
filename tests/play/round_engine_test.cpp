#include "play/round_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/fake_host.h"
#include "support/game_player.h"
#include "support/picture_region.h"
#include "support/record_image.h"

namespace tarvo {
namespace {

using toolkit::GamePlayer;
using toolkit::HeadlessRun;
using toolkit::Playing;
using toolkit::RecordImage;
using toolkit::Region;
using toolkit::Seeded;
using toolkit::TextsAmong;
using toolkit::TextsAt;
using toolkit::TraceLine;
using toolkit::Turn;

// The score shown after each completed round: the factor times the round
// number, added up in 16 bits.
std::vector<std::string> ExpectedScores(int factor, int rounds) {
  std::vector<std::string> scores = {"0"};  // the panel before the first game
  unsigned score = 0;
  for (int n = 1; n <= rounds; ++n) {
    score = (score + static_cast<unsigned>(factor * n)) % 65536;
    scores.push_back(std::to_string(score));
  }
  return scores;
}

struct ScoreCase {
  const char* level;
  int factor;
  int rounds;  // completed before the miss; the last one wraps
  const char* before_wrap;
  const char* at_wrap;
};

void PrintTo(const ScoreCase& c, std::ostream* os) {
  *os << "level " << c.level << ", " << c.rounds << " rounds";
}

class ScoreTest : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(ScoreTest, ScoreGrowsByTheLevelsFactorAndWrapsIn16Bits) {
  const ScoreCase c = GetParam();
  GamePlayer player([&](const Turn& t) { return t.round <= c.rounds ? t.All() : t.MissAt(0); });
  player.Answer("Play Level [1] [2] [3]", {std::string("key ") + c.level});
  player.Answer("Sequence [N]", {"key n"});
  HeadlessRun run(Playing(player), Seeded(3));
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<TraceLine> trace = run.trace();

  const std::vector<std::string> scores = TextsAt(trace, 88, 97, 6);
  ASSERT_EQ(scores.size(), static_cast<std::size_t>(c.rounds) + 1);
  EXPECT_EQ(scores[c.rounds - 1], c.before_wrap);
  EXPECT_EQ(scores[c.rounds], c.at_wrap);
  EXPECT_EQ(scores, ExpectedScores(c.factor, c.rounds));

  std::vector<std::string> rounds = {"0"};
  for (int n = 1; n <= c.rounds; ++n) rounds.push_back(std::to_string(n));
  EXPECT_EQ(TextsAt(trace, 120, 107, 6), rounds);
  // Every round played one more square than the one before.
  ASSERT_EQ(player.turns().size(), static_cast<std::size_t>(c.rounds) + 1);
  for (const Turn& t : player.turns()) EXPECT_EQ(t.squares.size(), std::size_t(t.round));
}

// Level 1 adds 100 x n: 50 n (n + 1) passes 65535 in round 36. Level 3 adds
// 200 x n and passes it in round 26.
INSTANTIATE_TEST_SUITE_P(Levels, ScoreTest,
                         ::testing::Values(ScoreCase{"1", 100, 36, "63000", "1064"},
                                           ScoreCase{"3", 200, 26, "65000", "4664"}),
                         [](const auto& info) {
                           return std::string("Level") + info.param.level + "Round" +
                                  std::to_string(info.param.rounds);
                         });

struct RepeatCase {
  const char* level;
  int first;  // the first round in which a miss brings an offer
  int next;   // the earliest round of the next offer after one accepted in `first`
  int factor;
  const char* after_repeat;  // the score once the replayed round `first` is won
};

void PrintTo(const RepeatCase& c, std::ostream* os) {
  *os << "level " << c.level << ", offers in rounds " << c.first << " and " << c.next;
}

class RepeatTest : public ::testing::TestWithParam<RepeatCase> {};

// Game 1 misses one round before the first offer. Game 2 accepts the offer,
// wins the replay and misses one round before the next offer could come.
// Game 3 accepts two offers and misses the second replay as well.
TEST_P(RepeatTest, OffersComeAtTheLevelsRoundsAndReplayTheSameSequence) {
  const RepeatCase c = GetParam();
  GamePlayer player([&](const Turn& t) {
    if (t.game == 1) return t.round == c.first - 1 ? t.MissLast() : t.All();
    if (t.game == 2) {
      if (t.round == c.first && !t.replay) return t.MissLast();
      return t.round == c.next - 1 ? t.MissAt(0) : t.All();
    }
    if (t.round == c.first && !t.replay) return t.MissLast();
    return t.round == c.next ? t.MissAt(0) : t.All();
  });
  player.Answer("Play Level [1] [2] [3]", {std::string("key ") + c.level});
  player.Answer("Sequence [N]", {"key y"});
  player.Answer("[Y] Play Again [N]", {"key y", "key y", "key n"});
  HeadlessRun run(Playing(player), Seeded(11));
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<TraceLine> trace = run.trace();

  const std::string again = "[Y] Play Again [N]";
  const std::string offer = "[Y] Repeat";
  EXPECT_EQ(TextsAmong(trace, {again, offer}),
            (std::vector<std::string>{again, offer, again, offer, offer, again}));
  EXPECT_EQ(toolkit::MisplacedPrompts(trace), std::vector<std::string>{});
  for (const toolkit::DrawnText& t : toolkit::DrawnTexts(trace)) {
    if (t.text == offer) {
      EXPECT_EQ(std::make_tuple(t.x, t.y, t.font, t.size, t.colour),
                std::make_tuple(11, 181, 2, 5, 14));
    }
    if (t.text == "Sequence [N]") {
      EXPECT_EQ(std::make_tuple(t.x, t.y, t.font, t.size, t.colour),
                std::make_tuple(86, 181, 2, 5, 14));
    }
  }

  // After Y the same sequence plays again, without a new square.
  std::vector<std::pair<int, int>> replays;
  const std::vector<Turn>& turns = player.turns();
  for (std::size_t i = 1; i < turns.size(); ++i) {
    if (!turns[i].replay) continue;
    replays.emplace_back(turns[i].game, turns[i].round);
    EXPECT_EQ(turns[i].squares, turns[i - 1].squares);
  }
  EXPECT_EQ(replays, (std::vector<std::pair<int, int>>{{2, c.first}, {3, c.first}, {3, c.next}}));

  // The round won after the offer counts three rounds fewer; the next one counts in full.
  std::size_t replay_index = 0;
  for (const Turn& t : turns) {
    if (t.game == 2 && t.replay) replay_index = t.index;
  }
  std::vector<std::string> scores_after;
  for (const toolkit::DrawnText& t : toolkit::DrawnTexts(trace)) {
    if (t.line > replay_index && t.x == 88 && t.y == 97 && t.colour == 6) {
      scores_after.push_back(t.text);
    }
  }
  ASSERT_GE(scores_after.size(), 2u);
  EXPECT_EQ(scores_after[0], c.after_repeat);
  EXPECT_EQ(scores_after[1], std::to_string(std::stoi(c.after_repeat) + c.factor * (c.first + 1)));
}

// Level 1 to round 12 scores 7800, the replayed round 13 adds 100 x 10; level 2
// to round 9 scores 6750 and the replayed round 10 adds 150 x 7 = 1050; level 3
// to round 8 scores 7200 and the replayed round 9 adds 200 x 6.
INSTANTIATE_TEST_SUITE_P(Levels, RepeatTest,
                         ::testing::Values(RepeatCase{"1", 13, 18, 100, "8800"},
                                           RepeatCase{"2", 10, 14, 150, "7800"},
                                           RepeatCase{"3", 9, 13, 200, "8400"}),
                         [](const auto& info) { return std::string("Level") + info.param.level; });

TEST(NewRecordTest, OnlyAGameThatBeatsTheBestSetsARecordAndItReachesTheFile) {
  RecordImage stored;
  stored.best[0] = 7;
  stored.high[0] = 1234;
  stored.champion[0] = "ANNA";
  // Game 1 misses in round 8 (7 rounds: equal to the best), game 2 in round 9.
  GamePlayer player([](const Turn& t) {
    const int miss = t.game == 1 ? 8 : 9;
    return t.round == miss ? t.MissAt(0) : t.All();
  });
  player.Answer("[Y] Play Again [N]", {"key y", "key n"});
  HeadlessRun run(Playing(player), Seeded(5));
  stored.Write(run.directory());
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<TraceLine> trace = run.trace();

  // The level question shows the stored best twice; only game 2 writes a new one.
  EXPECT_EQ(TextsAt(trace, 158, 55, 9), (std::vector<std::string>{"7", "7", "8"}));
  EXPECT_EQ(TextsAt(trace, 158, 55, 11), (std::vector<std::string>{"0", "7", "7"}));
  // The high score that goes with it is the score of that game: 50 x 8 x 9.
  EXPECT_EQ(TextsAt(trace, 101, 65, 9), (std::vector<std::string>{"1234", "1234", "3600"}));

  // After a game: play again, then the level and the ready prompt.
  EXPECT_EQ(
      TextsAmong(trace, {"[Y] Play Again [N]", "Play Level [1] [2] [3]", "Press Enter To Begin"}),
      (std::vector<std::string>{"Play Level [1] [2] [3]", "Press Enter To Begin",
                                "[Y] Play Again [N]", "Play Level [1] [2] [3]",
                                "Press Enter To Begin", "[Y] Play Again [N]"}));

  RecordImage saved;
  ASSERT_TRUE(saved.Read(run.directory()));
  EXPECT_EQ(saved.best[0], 8);
  EXPECT_EQ(saved.high[0], 3600u);
  EXPECT_EQ(saved.games[0], 2);
  EXPECT_EQ(saved.best[1], stored.best[1]);
  EXPECT_EQ(saved.high[2], stored.high[2]);
}

TEST(PanelTest, EachRoundsValuesReplaceTheOldOnesWithoutATrace) {
  // Rounds 1 and 2 won ("100" then "300", "1" then "2"), round 3 missed.
  GamePlayer player([](const Turn& t) { return t.round <= 2 ? t.All() : t.MissAt(0); });
  std::vector<std::uint8_t> score, round;
  HeadlessRun* running = nullptr;
  HeadlessRun run(
      [&](const std::vector<TraceLine>& trace) {
        const std::vector<toolkit::DrawnText> texts = toolkit::DrawnTexts(trace);
        if (score.empty() && !texts.empty() && texts.back().text == "[Y] Play Again [N]") {
          const Display& d = running->machine().display;
          score = Region(d, 86, 96, 140, 106);
          round = Region(d, 118, 106, 138, 116);
        }
        return player(trace);
      },
      Seeded(17));
  running = &run;
  ASSERT_EQ(run.Run(), 0) << run.errors();
  ASSERT_FALSE(score.empty());

  // The same places on a fresh screen: panel colour 11, the last values in colour 6.
  toolkit::FreshScreen fresh;
  Display& d = fresh.display;
  d.SetFillStyle(kSolidFill, 11);
  d.Bar(86, 96, 140, 106);
  d.Bar(118, 106, 138, 116);
  d.SetColor(6);
  d.OutTextXY(88, 97, "300");
  d.OutTextXY(120, 107, "2");
  EXPECT_EQ(score, Region(d, 86, 96, 140, 106));
  EXPECT_EQ(round, Region(d, 118, 106, 138, 116));
}

TEST(QuitTest, NoGoesOnAtTheSameSquareAndYesLeavesTheGameUncounted) {
  // Game 1: round 3 is interrupted after one square and goes on; round 4 is
  // left after two. Game 2 misses at once.
  GamePlayer player([](const Turn& t) {
    if (t.game == 1 && t.round == 3) return t.Presses(0, 1) + "key q\nkey n\n" + t.Presses(1, 3);
    if (t.game == 1 && t.round == 4) return t.Presses(0, 2) + "key q\nkey y\n";
    if (t.game == 2) return t.MissAt(0);
    return t.All();
  });
  player.Answer("[Y] Play Again [N]", {"key y", "key n"});
  HeadlessRun run(Playing(player), Seeded(8));
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<TraceLine> trace = run.trace();

  const std::string quit = "[Y] Quit Round [N]";
  const std::string play = "S=Sound  Q=Quit";
  const std::string again = "[Y] Play Again [N]";
  const std::string level = "Play Level [1] [2] [3]";
  const std::string ready = "Press Enter To Begin";
  EXPECT_EQ(TextsAmong(trace, {quit, play, again, level, ready}),
            (std::vector<std::string>{level, ready, play, quit, play, quit, again, level, ready,
                                      play, again}));
  // Round 3 was won (100 + 200 + 300); round 4 never scored.
  EXPECT_EQ(TextsAt(trace, 88, 97, 6), (std::vector<std::string>{"0", "100", "300", "600", "0"}));
  EXPECT_TRUE(TextsAmong(trace, {"[Y] Repeat"}).empty());
  EXPECT_EQ(toolkit::MisplacedPrompts(trace), std::vector<std::string>{});

  const std::vector<Turn>& turns = player.turns();
  ASSERT_EQ(turns.size(), 5u);
  EXPECT_EQ(std::make_pair(turns.back().game, turns.back().round), std::make_pair(2, 1));

  RecordImage saved;
  ASSERT_TRUE(saved.Read(run.directory()));
  EXPECT_EQ(saved.games[0], 1);
}

TEST(QuitTest, AQuitInAReplayedTurnLeavesNoRepeatForTheNextGame) {
  // Level 3: game 1 accepts the offer of round 9 and quits in the replayed
  // turn; game 2 wins round 1 and misses round 2.
  GamePlayer player([](const Turn& t) {
    if (t.game == 1 && t.round < 9) return t.All();
    if (t.game == 1) return t.replay ? std::string("key q\nkey y\n") : t.MissLast();
    return t.round == 1 ? t.All() : t.MissAt(0);
  });
  player.Answer("Play Level [1] [2] [3]", {"key 3"});
  player.Answer("Sequence [N]", {"key y"});
  player.Answer("[Y] Play Again [N]", {"key y", "key n"});
  HeadlessRun run(Playing(player), Seeded(13));
  ASSERT_EQ(run.Run(), 0) << run.errors();

  ASSERT_TRUE(std::any_of(player.turns().begin(), player.turns().end(),
                          [](const Turn& t) { return t.game == 1 && t.replay; }));
  // The new game's first round counts in full: 200, not 200 x (1 - 3).
  std::vector<std::string> scores = ExpectedScores(200, 8);
  scores.insert(scores.end(), {"0", "200"});
  EXPECT_EQ(TextsAt(run.trace(), 88, 97, 6), scores);
}

std::size_t FirstAfter(const std::vector<TraceLine>& trace, std::size_t from,
                       const std::string& prefix) {
  for (std::size_t i = from + 1; i < trace.size(); ++i) {
    if (trace[i].event.rfind(prefix, 0) == 0) return i;
  }
  return trace.size();
}

TEST(TimingTest, PausesBeforeTheFirstSquareAfterEachRoundAndBeforeAReplay) {
  // Level 3: round 9 is missed, the offer taken and the replay won; round 10 ends the game.
  GamePlayer player([](const Turn& t) {
    if (t.round == 9 && !t.replay) return t.MissLast();
    return t.round <= 9 ? t.All() : t.MissAt(0);
  });
  player.Answer("Play Level [1] [2] [3]", {"key 3"});
  player.Answer("Sequence [N]", {"key y"});
  HeadlessRun run(Playing(player), Seeded(21));
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<TraceLine> trace = run.trace();
  const std::vector<Turn>& turns = player.turns();
  ASSERT_EQ(turns.size(), 11u);

  // One second after Enter starts the game, its first square lights.
  const std::size_t enter = FirstAfter(trace, 0, "read 13");
  ASSERT_LT(enter, turns[0].start);
  EXPECT_EQ(trace[turns[0].start].time_ms - trace[enter].time_ms, 1000);

  // A press lights its square at once for 70 ms, then sounds 75 Hz per
  // colour number for 75 ms.
  for (const Turn& t : {turns[0], turns[1]}) {
    const std::size_t read = FirstAfter(trace, t.index, "read ");
    ASSERT_LT(read + 4, trace.size());
    const int colour = t.squares[0];
    const int dark = colour == 3 ? 5 : colour;
    const std::int64_t at = trace[read].time_ms;
    const std::vector<TraceLine> expected = {
        {at, "palette " + std::to_string(colour) + " 15"},
        {at + 70, "palette " + std::to_string(colour) + " " + std::to_string(dark)},
        {at + 70, "tone " + std::to_string(75 * colour)},
        {at + 145, "silence"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(trace[read + 1 + i].time_ms, expected[i].time_ms) << expected[i].event;
      EXPECT_EQ(trace[read + 1 + i].event, expected[i].event);
    }
  }

  // 900 ms after a round's score is shown, the next round's playback starts.
  for (std::size_t k = 1; k < turns.size(); ++k) {
    if (turns[k].replay) continue;
    std::int64_t shown = -1;
    for (const toolkit::DrawnText& d : toolkit::DrawnTexts(trace)) {
      if (d.line < turns[k].start && d.x == 88 && d.y == 97 && d.colour == 6) shown = d.time_ms;
    }
    EXPECT_EQ(trace[turns[k].start].time_ms - shown, 900) << "round " << turns[k].round;
  }

  // 800 ms after the y to the offer, the same sequence starts again.
  ASSERT_TRUE(turns[9].replay);
  const std::size_t yes = FirstAfter(trace, turns[8].index, "read 121");
  ASSERT_LT(yes, turns[9].start);
  EXPECT_EQ(trace[turns[9].start].time_ms - trace[yes].time_ms, 800);
}

TEST(LongGameTest, PastRound255TheStoredSquaresAreReplayedAndTheCountsGoOn) {
  GamePlayer player([](const Turn& t) { return t.round <= 256 ? t.All() : t.MissAt(0); });
  player.Answer("Play Level [1] [2] [3]", {"key 3"});
  player.Answer("Sequence [N]", {"key n"});
  std::int64_t virtual_us = 0;
  ASSERT_EQ(toolkit::PlayWatched(player, Seeded(12), &virtual_us), 0);

  const std::vector<Turn>& turns = player.turns();
  ASSERT_EQ(turns.size(), 257u);
  EXPECT_EQ(turns[254].squares.size(), 255u);
  EXPECT_EQ(turns[255].squares, turns[254].squares);
  EXPECT_EQ(turns[256].squares, turns[254].squares);

  std::vector<std::string> rounds, scores;
  for (const toolkit::DrawnText& t : player.texts()) {
    if (t.x == 120 && t.y == 107 && t.colour == 6) rounds.push_back(t.text);
    if (t.x == 88 && t.y == 97 && t.colour == 6) scores.push_back(t.text);
  }
  ASSERT_EQ(rounds.size(), 257u);
  EXPECT_EQ(rounds.back(), "256");
  EXPECT_EQ(scores, ExpectedScores(200, 256));
}

}  // namespace
}  // namespace tarvo
