#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "questions/move_input.h"
#include "support/game_player.h"
#include "support/record_image.h"

namespace tarvo {
namespace {

using toolkit::GamePlayer;
using toolkit::HeadlessRun;
using toolkit::Playing;
using toolkit::Press;
using toolkit::Seeded;
using toolkit::TextsAmong;
using toolkit::TextsAt;
using toolkit::TraceLine;
using toolkit::Turn;

const std::vector<std::string> kModeMessages = {"Sound On", "Sound Off", "Keyboard Mode",
                                                "Mouse Mode"};

TEST(KeyboardMovesTest, AKeyTypedDuringThePlaybackIsTheFirstPressOfTheTurn) {
  // Round 2 starts with the square of round 1: typed 1.2 s after the last
  // press of round 1, the key arrives between the two squares of round 2.
  GamePlayer player([](const Turn& t) {
    if (t.round == 1) return t.All() + "after 1200 " + Press(t.squares[0], false) + "\n";
    return t.round == 2 ? t.All() : t.MissAt(0);
  });
  HeadlessRun run(Playing(player), Seeded(2));
  ASSERT_EQ(run.Run(), 0) << run.errors();

  const std::vector<Turn>& turns = player.turns();
  ASSERT_GE(turns.size(), 2u);
  ASSERT_EQ(turns[1].squares.size(), 2u);
  // The key was taken, and its square lit, before the turn waited at all.
  EXPECT_EQ(turns[1].pressed, 1u);
  EXPECT_EQ(TextsAt(run.trace(), 88, 97, 6), (std::vector<std::string>{"0", "100", "300"}));
}

TEST(KeyboardMovesTest, DeleteSwitchesTheSoundAndKAndMDoNothingWithoutAMouse) {
  GamePlayer player([](const Turn& t) {
    return t.round == 1 ? "key Del\nkey k\nkey m\n" + t.All() : t.MissAt(0);
  });
  HeadlessRun run(Playing(player), Seeded(4));
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<TraceLine> trace = run.trace();

  EXPECT_EQ(TextsAmong(trace, kModeMessages), std::vector<std::string>{"Sound Off"});
  const std::vector<toolkit::DrawnText> texts = toolkit::DrawnTexts(trace);
  const auto message = std::find_if(texts.begin(), texts.end(), [](const toolkit::DrawnText& t) {
    return t.text == "Sound Off";
  });
  ASSERT_NE(message, texts.end());
  EXPECT_EQ(std::make_pair(message->x, message->y), std::make_pair(352 + 25, 91 + 5));

  // Extended: 0, then the scan code 53h, read as "S". From then on every
  // square is silent.
  std::size_t switched = 0;
  for (std::size_t i = 1; i < trace.size(); ++i) {
    if (trace[i].event == "read 83" && trace[i - 1].event == "read 0") switched = i;
  }
  ASSERT_GT(switched, 0u);
  EXPECT_TRUE(std::any_of(trace.begin(), trace.begin() + static_cast<std::ptrdiff_t>(switched),
                          [](const TraceLine& l) { return l.event.rfind("tone ", 0) == 0; }));
  EXPECT_TRUE(std::none_of(trace.begin() + static_cast<std::ptrdiff_t>(switched), trace.end(),
                           [](const TraceLine& l) { return l.event.rfind("tone ", 0) == 0; }));
  // The round was still won.
  EXPECT_EQ(TextsAt(trace, 88, 97, 6), (std::vector<std::string>{"0", "100"}));
}

TEST(KeyboardMovesTest, AColourKeyThatIsAlsoTheSoundLetterDoesBoth) {
  // The top right square's key is S.
  toolkit::RecordImage keys;
  keys.keys = "7S54";
  int s_presses = 0;
  GamePlayer player([&](const Turn& t) {
    std::string presses = t.round <= 6 ? t.All() : t.MissAt(0);
    for (std::size_t at; (at = presses.find("key 8")) != std::string::npos;) {
      presses.replace(at, 5, "key s");
      ++s_presses;
    }
    return presses;
  });
  HeadlessRun run(Playing(player), Seeded(6));
  keys.Write(run.directory());
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<TraceLine> trace = run.trace();

  ASSERT_GT(s_presses, 0);
  // Each S switched the sound, Off first, and counted as the square.
  const std::vector<std::string> messages = TextsAmong(trace, kModeMessages);
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(s_presses));
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i], i % 2 == 0 ? "Sound Off" : "Sound On");
  }
  EXPECT_EQ(TextsAt(trace, 88, 97, 6),
            (std::vector<std::string>{"0", "100", "300", "600", "1000", "1500", "2100"}));
}

TEST(KeyboardMovesTest, NAnsweringTheQuitQuestionIsAlsoThePressOfTheNSquare) {
  // The bottom right square's key is N.
  toolkit::RecordImage keys;
  keys.keys = "78N4";
  bool quit_asked = false;
  GamePlayer player([&](const Turn& t) {
    if (t.round > 4) return t.MissAt(0);
    std::string presses;
    for (std::size_t k = 0; k < t.squares.size(); ++k) {
      const bool n = t.squares[k] == 2;
      // The first N of the game is given as the answer to a quit instead.
      if (n && !quit_asked) presses += "key q\n";
      quit_asked = quit_asked || n;
      presses += n ? std::string("key n\n") : Press(t.squares[k], false) + "\n";
    }
    return presses;
  });
  HeadlessRun run(Playing(player), Seeded(6));
  keys.Write(run.directory());
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<TraceLine> trace = run.trace();

  ASSERT_TRUE(quit_asked) << "no bottom right square in four rounds";
  EXPECT_EQ(TextsAmong(trace, {"[Y] Quit Round [N]"}).size(), 1u);
  // The turn went on with N as its press: all four rounds were won.
  EXPECT_EQ(TextsAt(trace, 88, 97, 6),
            (std::vector<std::string>{"0", "100", "300", "600", "1000"}));
}

}  // namespace
}  // namespace tarvo
