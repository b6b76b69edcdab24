#include "media/playback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "media/sounds.h"
#include "platform/machine.h"
#include "state/game_state.h"
#include "support/fake_host.h"
#include "support/game_player.h"

namespace tarvo {
namespace {

// One traced event with the virtual time it happened at.
struct Event {
  std::int64_t ms;
  std::string what;
};

class TimedHost : public toolkit::FakeHost {
 public:
  void Trace(std::string_view event) override {
    events.push_back({now_us / 1000, std::string(event)});
  }
  std::vector<Event> events;
};

MachineConfig Seeded(std::uint32_t seed) {
  MachineConfig config;
  config.seed = seed;
  return config;
}

class PlaybackTest : public ::testing::Test {
 protected:
  PlaybackTest() : machine_(host_, Seeded(7)), bind_(machine_) {
    ResetGameState();
    int driver = kEgaDriver, mode = 0;
    machine_.display.InitGraph(driver, mode, "");
    machine_.display.SetPalette(3, 5);
    machine_.random.Randomize();
    G.SoundOn = true;
    host_.events.clear();
  }

  std::vector<Event> Matching(const std::string& prefix) const {
    std::vector<Event> out;
    for (const Event& e : host_.events) {
      if (e.what.rfind(prefix, 0) == 0) out.push_back(e);
    }
    return out;
  }
  // The squares lit, in order.
  std::vector<Event> Lit() const {
    std::vector<Event> out;
    for (const Event& e : host_.events) {
      if (toolkit::LitSquare(e.what)) out.push_back(e);
    }
    return out;
  }
  std::vector<unsigned> Tones() const {
    std::vector<unsigned> out;
    for (const Event& e : Matching("tone ")) out.push_back(std::stoul(e.what.substr(5)));
    return out;
  }
  std::int64_t Now() const { return host_.now_us / 1000; }

  TimedHost host_;
  Machine machine_;
  BindMachine bind_;
};

struct FlashCase {
  int colour;
  int dark;
};

void PrintTo(const FlashCase& c, std::ostream* os) {
  *os << "colour " << c.colour << ", dark " << c.dark;
}

class FlashSquareTest : public PlaybackTest, public ::testing::WithParamInterface<FlashCase> {};

TEST_P(FlashSquareTest, LightsThenDimsThenSounds) {
  const auto [c, dark] = GetParam();
  FlashSquare(c, 70, 75 * c, 75);
  const std::string entry = "palette " + std::to_string(c) + " ";
  const std::vector<Event> expected = {{0, entry + "15"},
                                       {70, entry + std::to_string(dark)},
                                       {70, "tone " + std::to_string(75 * c)},
                                       {145, "silence"}};
  ASSERT_EQ(host_.events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(host_.events[i].ms, expected[i].ms) << expected[i].what;
    EXPECT_EQ(host_.events[i].what, expected[i].what);
  }
  EXPECT_EQ(machine_.display.GetPaletteEntry(c), dark);
}

TEST_P(FlashSquareTest, KeepsItsTimingSilentlyWithSoundOff) {
  const auto [c, dark] = GetParam();
  G.SoundOn = false;
  FlashSquare(c, 70, 75 * c, 75);
  EXPECT_TRUE(Tones().empty());
  ASSERT_EQ(Lit().size(), 1u);
  EXPECT_EQ(Now(), 145);
  EXPECT_EQ(machine_.display.GetPaletteEntry(c), dark);
}

INSTANTIATE_TEST_SUITE_P(Squares, FlashSquareTest,
                         ::testing::Values(FlashCase{1, 1}, FlashCase{2, 2}, FlashCase{3, 5},
                                           FlashCase{4, 4}),
                         [](const auto& info) {
                           return "Colour" + std::to_string(info.param.colour);
                         });

struct GapCase {
  const char* level;
  int round;
  int gap_ms;
};

void PrintTo(const GapCase& c, std::ostream* os) {
  *os << (*c.level ? "level " : "no level") << c.level << ", round " << c.round << ", gap "
      << c.gap_ms << " ms";
}

class PlaySequenceGapTest : public PlaybackTest, public ::testing::WithParamInterface<GapCase> {};

TEST_P(PlaySequenceGapTest, PlaysTheRoundWithTheLevelsGap) {
  const auto [level, n, gap] = GetParam();
  G.Level = level;
  G.SequenceNumber = static_cast<std::int16_t>(n);
  // The squares of the earlier rounds, in a known order.
  for (int i = 1; i < n; ++i) G.Sequence += static_cast<char>('1' + (i * 3) % 4);
  const Text before = G.Sequence;

  PlaySequence();

  ASSERT_EQ(G.Sequence.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(G.Sequence.substr(0, before.size()), before);
  const std::vector<Event> lit = Lit();
  ASSERT_EQ(lit.size(), static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(lit[i].ms, i * (145 + gap)) << "square " << i + 1;
    EXPECT_EQ(lit[i].what, std::string("palette ") + G.Sequence[i] + " 15");
  }
  EXPECT_EQ(Now(), n * (145 + gap));
  EXPECT_EQ(Tones().size(), static_cast<std::size_t>(n));
}

INSTANTIATE_TEST_SUITE_P(
    Levels, PlaySequenceGapTest,
    ::testing::Values(GapCase{"1", 1, 147}, GapCase{"1", 10, 120}, GapCase{"1", 25, 75},
                      GapCase{"1", 26, 70}, GapCase{"2", 2, 144}, GapCase{"2", 25, 75},
                      GapCase{"2", 30, 70}, GapCase{"3", 1, 20}, GapCase{"3", 5, 20},
                      GapCase{"3", 6, 15}, GapCase{"3", 10, 15}, GapCase{"3", 11, 10},
                      GapCase{"3", 15, 10}, GapCase{"3", 16, 5}, GapCase{"3", 20, 5},
                      GapCase{"3", 21, 0}, GapCase{"3", 40, 0}, GapCase{"", 7, 15}),
    [](const auto& info) {
      const std::string level = info.param.level;
      return (level.empty() ? std::string("NoLevel") : "Level" + level) + "Round" +
             std::to_string(info.param.round);
    });

TEST_F(PlaybackTest, SoundOffKeepsThePlaybackTiming) {
  G.Level = "1";
  G.SequenceNumber = 4;
  G.SoundOn = false;
  PlaySequence();
  EXPECT_TRUE(Tones().empty());
  EXPECT_EQ(Lit().size(), 4u);
  EXPECT_EQ(Now(), 4 * (145 + 138));
}

int AdjacentRepeats(const Text& s) {
  int repeats = 0;
  for (std::size_t i = 1; i < s.size(); ++i) repeats += s[i] == s[i - 1];
  return repeats;
}

TEST_F(PlaybackTest, LevelTwoNeverPlaysTheSameSquareTwiceInARow) {
  G.Level = "2";
  for (int round = 1; round <= 120; ++round) {
    G.SequenceNumber = static_cast<std::int16_t>(round);
    PlaySequence();
  }
  ASSERT_EQ(G.Sequence.size(), 120u);
  EXPECT_EQ(AdjacentRepeats(G.Sequence), 0) << G.Sequence;
  for (char c : {'1', '2', '3', '4'}) {
    EXPECT_NE(G.Sequence.find(c), Text::npos);
  }
}

TEST_F(PlaybackTest, LevelsOneAndThreeRepeatSquaresFreely) {
  for (const char* level : {"1", "3"}) {
    G.Level = level;
    G.Sequence.clear();
    G.SequenceNumber = 200;
    PlaySequence();
    ASSERT_EQ(G.Sequence.size(), 200u);
    // A repeat-free sequence of 200 uniform draws would have odds of (3/4)^199.
    EXPECT_GT(AdjacentRepeats(G.Sequence), 0) << "level " << level;
  }
}

TEST_F(PlaybackTest, ReplayedRoundShowsTheSameSquaresWithoutANewOne) {
  G.Level = "2";
  G.Sequence = "1234";
  G.SequenceNumber = 4;
  PlaySequence();
  EXPECT_EQ(G.Sequence, "1234");
  const std::vector<Event> lit = Lit();
  ASSERT_EQ(lit.size(), 4u);
  EXPECT_EQ(lit[0].what, "palette 1 15");
  EXPECT_EQ(lit[3].what, "palette 4 15");
}

TEST_F(PlaybackTest, PastTheLongestSequenceTheStoredSquaresAreReplayed) {
  G.Level = "3";
  G.Sequence = Text(255, '2');
  G.SequenceNumber = 300;
  PlaySequence();
  EXPECT_EQ(G.Sequence, Text(255, '2'));
  EXPECT_EQ(Lit().size(), 255u);
}

TEST_F(PlaybackTest, NothingIsPlayedBeforeTheFirstRound) {
  G.Level = "1";
  G.SequenceNumber = 0;
  PlaySequence();
  EXPECT_TRUE(host_.events.empty());
  EXPECT_EQ(Now(), 0);
}

TEST_F(PlaybackTest, SignalMissFlashesTheExpectedSquareSevenTimesAt300Hz) {
  SignalMiss(3);
  const std::vector<Event> lit = Lit();
  ASSERT_EQ(lit.size(), 7u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(lit[i].ms, i * 125);
    EXPECT_EQ(lit[i].what, "palette 3 15");
  }
  EXPECT_EQ(Tones(), std::vector<unsigned>(7, 300));
  EXPECT_EQ(Matching("palette 3 5").size(), 7u);
  EXPECT_EQ(Now(), 875);
  EXPECT_EQ(machine_.display.GetPaletteEntry(3), 5);
}

TEST_F(PlaybackTest, SignalMissIsSilentButAsLongWithSoundOff) {
  G.SoundOn = false;
  SignalMiss(1);
  EXPECT_TRUE(Tones().empty());
  EXPECT_EQ(Lit().size(), 7u);
  EXPECT_EQ(Now(), 875);
}

TEST_F(PlaybackTest, SqueakIsThreeFallingSweeps) {
  Squeak();
  const std::vector<unsigned> tones = Tones();
  ASSERT_EQ(tones.size(), 3u * 50 * 2);
  for (int sweep = 0; sweep < 3; ++sweep) {
    const auto first = tones.begin() + sweep * 100;
    EXPECT_EQ(*first, 23991u);
    EXPECT_EQ(*(first + 99), 10222u);
    // Each step sounds its frequency twice, and every step is lower than the last.
    for (int step = 0; step < 50; ++step) {
      EXPECT_EQ(first[2 * step], first[2 * step + 1]);
      if (step > 0) {
        EXPECT_LT(first[2 * step], first[2 * step - 1]);
      }
    }
  }
  EXPECT_EQ(Now(), 660);
  ASSERT_FALSE(host_.events.empty());
  EXPECT_EQ(host_.events.back().what, "silence");
  EXPECT_EQ(Matching("silence").size(), 1u);
}

TEST_F(PlaybackTest, ChirpRisesWrapsAndRisesAgain) {
  Chirp();
  const std::vector<unsigned> tones = Tones();
  ASSERT_EQ(tones.size(), 200u);
  EXPECT_EQ(tones.front(), 19428u);
  const auto top = std::max_element(tones.begin(), tones.end());
  EXPECT_EQ(*top, 65452u);
  // b = 477 is the 89th odd step; after b = 479 the 16-bit product has wrapped.
  EXPECT_EQ((top - tones.begin()) / 2, 88);
  EXPECT_EQ(*(top + 2), 261u);
  EXPECT_EQ(tones.back(), 3491u);
  for (std::size_t i = 2; i < tones.size(); i += 2) {
    const bool wrapped = tones.begin() + static_cast<std::ptrdiff_t>(i) == top + 2;
    if (!wrapped) {
      EXPECT_GT(tones[i], tones[i - 2]) << "step " << i / 2;
    }
  }
  EXPECT_EQ(Now(), 200);
  EXPECT_EQ(host_.events.back().what, "silence");
}

}  // namespace
}  // namespace tarvo
