#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "questions/move_input.h"
#include "support/game_player.h"

namespace tarvo {
namespace {

using toolkit::DrawnText;
using toolkit::GamePlayer;
using toolkit::HeadlessRun;
using toolkit::Playing;
using toolkit::Press;
using toolkit::TextsAmong;
using toolkit::TextsAt;
using toolkit::TraceLine;
using toolkit::Turn;

MachineConfig WithMouse(int buttons, std::uint32_t seed = 9) {
  MachineConfig config;
  config.mouse_buttons = buttons;
  config.seed = seed;
  return config;
}

const std::string kThreePrompt = "[Play] [Options] [Quit]";
const std::string kTwoPrompt = "   [Play]  [Options]   ";
const std::string kReady = "Click When Ready";
const std::string kAgain = "[Y] Play Again [N]";
const std::string kKeep = "[Y] Keep Mouse [N]";

// A player who takes the mouse: left answers yes, level 1 and ready.
void TakeTheMouse(GamePlayer& player) {
  player.Answer("Using A Mouse To Play?", {"mouse release left"});
  player.AnswerByMouse("Play Level [1] [2] [3]", {"mouse release left"});
  player.AnswerByMouse(" Play Level [1] [2/3] ", {"mouse release left"});
  player.Answer(kReady, {"mouse release left"});
  player.AnswerByMouse(kAgain, {"mouse release right"});
  player.AnswerByMouse(kKeep, {"mouse release left"});
}

// The texts drawn between two lines of the trace.
std::vector<std::string> TextsBetween(const std::vector<TraceLine>& trace, std::size_t from,
                                      std::size_t to) {
  std::vector<std::string> out;
  for (const DrawnText& t : toolkit::DrawnTexts(trace)) {
    if (t.line > from && t.line < to) out.push_back(t.text);
  }
  return out;
}

std::size_t FirstAfter(const std::vector<TraceLine>& trace, std::size_t from,
                       const std::function<bool(const TraceLine&)>& match) {
  for (std::size_t i = from + 1; i < trace.size(); ++i) {
    if (match(trace[i])) return i;
  }
  return trace.size();
}

bool PointerShownAt(const std::vector<TraceLine>& trace, std::size_t at) {
  bool shown = false;
  for (std::size_t i = 0; i < at; ++i) {
    if (trace[i].event == "pointer on") shown = true;
    if (trace[i].event == "pointer off" || trace[i].event.rfind("mouse-reset", 0) == 0) {
      shown = false;
    }
  }
  return shown;
}

TEST(MousePlayTest, SquaresAreClickedWithThePointerHiddenDuringEveryPlayback) {
  GamePlayer player([](const Turn& t) { return t.round <= 3 ? t.All() : t.MissAt(0); });
  TakeTheMouse(player);
  HeadlessRun run(Playing(player), WithMouse(3));
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<TraceLine> trace = run.trace();

  ASSERT_EQ(player.turns().size(), 4u);
  for (const Turn& t : player.turns()) {
    EXPECT_TRUE(t.mouse);
    EXPECT_FALSE(PointerShownAt(trace, t.start)) << "round " << t.round;
    EXPECT_TRUE(PointerShownAt(trace, t.index)) << "round " << t.round;
  }
  EXPECT_EQ(TextsAt(trace, 88, 97, 6), (std::vector<std::string>{"0", "100", "300", "600"}));
  // Mouse play keeps the pointer on the four squares.
  const auto confined = std::find_if(
      trace.begin(), trace.end(), [](const TraceLine& l) { return l.event == "range-x 190 634"; });
  ASSERT_NE(confined, trace.end());
  EXPECT_EQ((confined + 1)->event, "range-y 3 196");
  EXPECT_EQ((confined + 2)->event, "pointer-at 408 95");
}

TEST(MousePlayTest, AClickOnADividingLineChoosesNothing) {
  // The cross between the squares: x 411..413 and y 99..100.
  const std::vector<std::pair<int, int>> lines = {
      {411, 50}, {412, 50}, {413, 148}, {300, 99}, {524, 100}};
  GamePlayer player([&](const Turn& t) {
    if (t.round != 1) return t.MissAt(0);
    std::string clicks;
    for (const auto& [x, y] : lines) {
      clicks += "mouse release left " + std::to_string(x) + " " + std::to_string(y) + "\n";
    }
    return clicks + t.All();
  });
  TakeTheMouse(player);
  HeadlessRun run(Playing(player), WithMouse(2));
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<TraceLine> trace = run.trace();

  for (const auto& [x, y] : lines) {
    const std::string event = "mouse-event 4 0 " + std::to_string(x) + " " + std::to_string(y);
    const auto click = std::find_if(trace.begin(), trace.end(),
                                    [&](const TraceLine& l) { return l.event == event; });
    ASSERT_NE(click, trace.end()) << event;
    EXPECT_EQ((click + 1)->event, "wait mouse") << event;
  }
  EXPECT_EQ(TextsAt(trace, 88, 97, 6), (std::vector<std::string>{"0", "100"}));
}

// Across each dividing line, in both halves of the board: the last pixel of
// one square, the line's first and last pixel, and the first pixel of the
// next square. The lines are x 411..413 and y 99..100.
struct EdgeCase {
  const char* name;
  int x, y;
  int square;  // the colour that lights at the click, 0 for none
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name << " at " << c.x << " " << c.y; }

class SquareEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(SquareEdgeTest, AClickPlaysTheSquareUnderThePointerAndNoneOnALine) {
  const EdgeCase& c = GetParam();
  const std::string position = std::to_string(c.x) + " " + std::to_string(c.y);
  GamePlayer player([&](const Turn& t) {
    return t.round == 1 ? "mouse release left " + position + "\n" : t.MissAt(0);
  });
  TakeTheMouse(player);
  HeadlessRun run(Playing(player), WithMouse(2));
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<TraceLine> trace = run.trace();

  const auto click = std::find_if(trace.begin(), trace.end(), [&](const TraceLine& l) {
    return l.event == "mouse-event 4 0 " + position;
  });
  ASSERT_TRUE(click != trace.end()) << "no click at " << position;
  // A square played lights at once; a later one is another round's playback.
  const auto lit = std::find_if(
      click, trace.end(), [](const TraceLine& l) { return toolkit::LitSquare(l.event) != 0; });
  const int played =
      lit != trace.end() && lit->time_ms == click->time_ms ? toolkit::LitSquare(lit->event) : 0;
  EXPECT_EQ(played, c.square);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, SquareEdgeTest,
    ::testing::Values(
        EdgeCase{"TopLeftLastColumn", 410, 50, 1},
        EdgeCase{"VerticalLineFirstColumnAtTheTop", 411, 50, 0},
        EdgeCase{"VerticalLineLastColumnAtTheTop", 413, 50, 0},
        EdgeCase{"TopRightFirstColumn", 414, 50, 4}, EdgeCase{"BottomLeftLastColumn", 410, 148, 3},
        EdgeCase{"VerticalLineFirstColumnAtTheBottom", 411, 148, 0},
        EdgeCase{"VerticalLineLastColumnAtTheBottom", 413, 148, 0},
        EdgeCase{"BottomRightFirstColumn", 414, 148, 2}, EdgeCase{"TopLeftLastRow", 300, 98, 1},
        EdgeCase{"HorizontalLineFirstRowOnTheLeft", 300, 99, 0},
        EdgeCase{"HorizontalLineLastRowOnTheLeft", 300, 100, 0},
        EdgeCase{"BottomLeftFirstRow", 300, 101, 3}, EdgeCase{"TopRightLastRow", 524, 98, 4},
        EdgeCase{"HorizontalLineFirstRowOnTheRight", 524, 99, 0},
        EdgeCase{"HorizontalLineLastRowOnTheRight", 524, 100, 0},
        EdgeCase{"BottomRightFirstRow", 524, 101, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MousePlayTest, AClickDuringThePlaybackIsDiscarded) {
  GamePlayer player([](const Turn& t) {
    if (t.round == 1) return t.All() + "after 1200 " + Press(t.squares[0], true) + "\n";
    return t.round == 2 ? t.All() : t.MissAt(0);
  });
  TakeTheMouse(player);
  HeadlessRun run(Playing(player), WithMouse(3));
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<TraceLine> trace = run.trace();

  const std::vector<Turn>& turns = player.turns();
  ASSERT_GE(turns.size(), 2u);
  // The driver saw the click during the playback of round 2...
  const std::size_t click = FirstAfter(trace, turns[1].start, [](const TraceLine& l) {
    return l.event.rfind("mouse-event 4 ", 0) == 0;
  });
  EXPECT_LT(click, turns[1].index);
  // ...and the turn still waited for its first press.
  EXPECT_EQ(turns[1].pressed, 0u);
  EXPECT_EQ(TextsAt(trace, 88, 97, 6), (std::vector<std::string>{"0", "100", "300"}));
}

TEST(MousePlayTest, MTypedInKeyboardPlaySwitchesToTheMouseForTheRestOfTheTurn) {
  GamePlayer player([](const Turn& t) {
    if (t.round != 1) return t.MissAt(0);
    Turn clicks = t;
    clicks.mouse = true;
    return "key m\n" + clicks.All();
  });
  player.Answer("Using A Mouse To Play?", {"mouse release right"});
  player.AnswerByMouse(kAgain, {"mouse release right"});
  HeadlessRun run(Playing(player), WithMouse(2));
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<TraceLine> trace = run.trace();

  ASSERT_GE(player.turns().size(), 2u);
  EXPECT_FALSE(player.turns()[0].mouse);
  EXPECT_TRUE(player.turns()[1].mouse);
  const std::size_t message = FirstAfter(trace, player.turns()[0].index, [](const TraceLine& l) {
    return l.event.find("\"Mouse Mode\"") != std::string::npos;
  });
  ASSERT_LT(message, trace.size());
  EXPECT_EQ(TextsBetween(trace, player.turns()[0].index, message + 1),
            (std::vector<std::string>{kTwoPrompt, "Mouse Mode"}));
  // The message stands for the chirp (100 steps of 2 ms) and 1.5 s, then the
  // pointer comes back on the board.
  const std::size_t shown =
      FirstAfter(trace, message, [](const TraceLine& l) { return l.event == "pointer on"; });
  ASSERT_LT(shown, trace.size());
  EXPECT_EQ(trace[shown].time_ms - trace[message].time_ms, 200 + 1500);
  EXPECT_EQ(TextsAt(trace, 88, 97, 6), (std::vector<std::string>{"0", "100"}));
}

const std::string kMenu = "[Sound] [B] [Keyboard]";
const std::string kChord = " [Snd/Kbd] [Quit/Boss] ";
const std::string kSndKbd = "  [Sound]  [Keyboard]  ";
const std::string kQuitBoss = "    [Quit]   [Boss]    ";
const std::string kQuit = "[Y] Quit Round [N]";
const std::string kKeysPrompt = "S=Snd M=Mouse Q=Quit";
// What brings the game back from the boss screen.
const std::string kLeaveBoss = "text EXIT\nkey Enter\n";

// Where each text of the options stands: the menus and prompts on the prompt
// line in the small font, the messages in the 8x8 font inside their window
// at (352, 91).
struct Place {
  int x, y, font, size;
  bool operator==(const Place&) const = default;
};
const std::map<std::string, Place> kPlaces = {
    {kMenu, {13, 181, 2, 5}},
    {kThreePrompt, {13, 181, 2, 5}},
    {kTwoPrompt, {8, 181, 2, 5}},
    {kChord, {8, 181, 2, 5}},
    {kSndKbd, {8, 181, 2, 5}},
    {kQuitBoss, {8, 181, 2, 5}},
    {kQuit, {29, 181, 2, 5}},
    {kKeysPrompt, {16, 181, 2, 5}},
    {"Sound Off", {352 + 25, 96, 0, 1}},
    {"Keyboard Mode", {352 + 9, 96, 0, 1}},
};

struct OptionCase {
  const char* name;
  int buttons;
  std::string releases;            // before the round's presses
  std::vector<std::string> texts;  // drawn until the round is won
  bool keyboard_after = false;     // the option switched to the keyboard
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class OptionTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionTest, MenusAndChordsChooseTheOptions) {
  const OptionCase& c = GetParam();
  GamePlayer player([&](const Turn& t) {
    if (t.round != 1) return t.MissAt(0);
    Turn rest = t;
    rest.mouse = !c.keyboard_after;
    return c.releases + rest.All();
  });
  TakeTheMouse(player);
  player.Answer(kAgain, {"key n"});
  HeadlessRun run(Playing(player), WithMouse(c.buttons));
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<TraceLine> trace = run.trace();

  ASSERT_FALSE(player.turns().empty());
  // The round is won when its score is drawn after "Score:".
  const std::size_t won = FirstAfter(trace, player.turns()[0].index, [](const TraceLine& l) {
    const std::optional<DrawnText> t = toolkit::ParseDrawnText(l);
    return t && t->x == 88 && t->y == 97 && t->colour == 6;
  });
  ASSERT_LT(won, trace.size()) << "round 1 was not won";
  EXPECT_EQ(TextsBetween(trace, player.turns()[0].index, won), c.texts);
  for (const DrawnText& t : toolkit::DrawnTexts(trace)) {
    if (t.line <= player.turns()[0].index || t.line >= won) continue;
    ASSERT_TRUE(kPlaces.count(t.text)) << t.text;
    EXPECT_EQ((Place{t.x, t.y, t.font, t.size}), kPlaces.at(t.text)) << t.text;
    EXPECT_EQ(t.colour, 14) << t.text;
  }
  EXPECT_EQ(toolkit::ParseDrawnText(trace[won])->text, "100");
}

INSTANTIATE_TEST_SUITE_P(
    Options, OptionTest,
    ::testing::Values(OptionCase{"ThreeSound",
                                 3,
                                 "mouse release middle\nmouse release left\n",
                                 {kMenu, kThreePrompt, "Sound Off"}},
                      OptionCase{"ThreeKeyboard",
                                 3,
                                 "mouse release middle\nmouse release right\n",
                                 {kMenu, kThreePrompt, kKeysPrompt, "Keyboard Mode"},
                                 true},
                      OptionCase{"ThreeBoss",
                                 3,
                                 "mouse release middle\nmouse release middle\n" + kLeaveBoss,
                                 {kMenu, kThreePrompt}},
                      OptionCase{"ThreeQuitAnsweredNo",
                                 3,
                                 "mouse release right\nmouse release right\n",
                                 {kQuit, kThreePrompt}},
                      OptionCase{"TwoSound",
                                 2,
                                 "mouse release right\nmouse release left\nmouse release left\n",
                                 {kChord, kSndKbd, kTwoPrompt, "Sound Off"}},
                      OptionCase{"TwoKeyboard",
                                 2,
                                 "mouse release right\nmouse release left\nmouse release right\n",
                                 {kChord, kSndKbd, kTwoPrompt, kKeysPrompt, "Keyboard Mode"},
                                 true},
                      OptionCase{"TwoQuitAnsweredNo",
                                 2,
                                 "mouse release right\nmouse release right\nmouse release left\n"
                                 "mouse release right\n",
                                 {kChord, kQuitBoss, kTwoPrompt, kQuit, kTwoPrompt}},
                      OptionCase{"TwoBossAfterAMove",
                                 2,
                                 "mouse release right\nmouse move 300 60\nmouse release right\n"
                                 "mouse release right\n" +
                                     kLeaveBoss,
                                 {kChord, kQuitBoss, kTwoPrompt}}),
    [](const auto& info) { return std::string(info.param.name); });

struct LevelCase {
  const char* name;
  int buttons;
  std::string releases;
  std::vector<std::string> prompts;
  const char* level;
  const char* best;  // the stored best of that level
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class MouseLevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(MouseLevelTest, ButtonsChooseTheLevel) {
  const LevelCase& c = GetParam();
  GamePlayer player;
  TakeTheMouse(player);
  player.AnswerByMouse("Play Level [1] [2] [3]", {c.releases});
  player.AnswerByMouse(" Play Level [1] [2/3] ", {c.releases});
  player.Answer(kReady, {});
  HeadlessRun run(Playing(player), WithMouse(c.buttons));
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<TraceLine> trace = run.trace();

  for (const DrawnText& t : toolkit::DrawnTexts(trace)) {
    if (std::find(c.prompts.begin(), c.prompts.end(), t.text) != c.prompts.end()) {
      EXPECT_EQ(std::make_pair(t.x, t.y), std::make_pair(15, 181));
    }
  }
  EXPECT_EQ(TextsAmong(trace, {"Play Level [1] [2] [3]", " Play Level [1] [2/3] ",
                               "  Play Level [2] [3]  "}),
            c.prompts);
  EXPECT_EQ(TextsAt(trace, 110, 125, 6), std::vector<std::string>{c.level});
  EXPECT_EQ(toolkit::MisplacedPrompts(trace), std::vector<std::string>{});
  EXPECT_EQ(TextsAt(trace, 158, 55, 9), std::vector<std::string>{c.best});
}

INSTANTIATE_TEST_SUITE_P(
    Levels, MouseLevelTest,
    ::testing::Values(
        LevelCase{"ThreeLeft", 3, "mouse release left", {"Play Level [1] [2] [3]"}, "1", "7"},
        LevelCase{"ThreeMiddle", 3, "mouse release middle", {"Play Level [1] [2] [3]"}, "2", "6"},
        LevelCase{"ThreeRight", 3, "mouse release right", {"Play Level [1] [2] [3]"}, "3", "6"},
        LevelCase{"TwoLeft", 2, "mouse release left", {" Play Level [1] [2/3] "}, "1", "7"},
        LevelCase{"TwoRightMoveLeft",
                  2,
                  "mouse release right\nmouse move 250 60\nmouse release left",
                  {" Play Level [1] [2/3] ", "  Play Level [2] [3]  "},
                  "2",
                  "6"},
        LevelCase{"TwoRightRight",
                  2,
                  "mouse release right\nmouse release right",
                  {" Play Level [1] [2/3] ", "  Play Level [2] [3]  "},
                  "3",
                  "6"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FoundCase {
  const char* name;
  int buttons;
  const char* sound;
  bool middle_shown;
};

void PrintTo(const FoundCase& c, std::ostream* os) { *os << c.name; }

class MouseFoundTest : public ::testing::TestWithParam<FoundCase> {};

TEST_P(MouseFoundTest, TheMiddleButtonSqueaksOnlyWhenItIsShown) {
  const FoundCase& c = GetParam();
  GamePlayer player;
  player.Answer("Sound [Y/N] ?", {c.sound});
  // A key first: only the buttons answer this question.
  player.Answer("Using A Mouse To Play?",
                {"key n\nmouse release middle\nmouse release middle\nmouse release left"});
  player.Answer("Play Level [1] [2] [3]", {});
  player.Answer(" Play Level [1] [2/3] ", {});
  HeadlessRun run(Playing(player), WithMouse(c.buttons));
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<TraceLine> trace = run.trace();

  const std::string middle = "        [   ]         ";
  EXPECT_EQ(TextsAmong(trace, {middle}).size(), c.middle_shown ? 1u : 0u);
  // The squeak starts at 579 x 381 mod 65536 Hz.
  const std::size_t first_middle = FirstAfter(
      trace, 0, [](const TraceLine& l) { return l.event.rfind("mouse-event 40 ", 0) == 0; });
  int squeaks = 0;
  for (std::size_t i = first_middle; i < trace.size(); ++i) {
    if (trace[i].event == "tone 23991") ++squeaks;
  }
  // Each squeak starts its three sweeps on that tone, set twice per step.
  EXPECT_EQ(squeaks, c.middle_shown ? 2 * 6 : 0);
  // Yes was taken: the level question waits for the mouse.
  const std::size_t level = FirstAfter(trace, 0, [](const TraceLine& l) {
    return l.event.find("Play Level [1]") != std::string::npos;
  });
  ASSERT_LT(level, trace.size());
  EXPECT_TRUE(std::any_of(trace.begin() + static_cast<std::ptrdiff_t>(level), trace.end(),
                          [](const TraceLine& l) { return l.event == "wait mouse"; }));
}

INSTANTIATE_TEST_SUITE_P(Mice, MouseFoundTest,
                         ::testing::Values(FoundCase{"ThreeWithSound", 3, "key y", true},
                                           FoundCase{"ThreeSilent", 3, "key n", false},
                                           FoundCase{"TwoWithSound", 2, "key y", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MouseFoundPictureTest, TheWindowDrawsTheButtonsAndTheMouseHeadInItsOrder) {
  GamePlayer player;
  player.Answer("Using A Mouse To Play?", {});
  HeadlessRun run(Playing(player), WithMouse(3));
  ASSERT_EQ(run.Run(), 0) << run.errors();

  struct Placed {
    int colour, x, y;
    std::string text;
    bool operator==(const Placed&) const = default;
  };
  std::vector<Placed> drawn;
  bool in_window = false;
  for (const DrawnText& t : toolkit::DrawnTexts(run.trace())) {
    in_window = in_window || t.text == "A Mouse Has Been Found.";
    if (in_window && t.font == 0 && t.size == 1) drawn.push_back({t.colour, t.x, t.y, t.text});
  }
  // Window at (310, 55); the trace escapes the backslash and the dots (F9h).
  const std::vector<Placed> expected = {
      {2, 322, 63, "A Mouse Has Been Found."},
      {5, 323, 78, "  [   ]        [   ]  "},
      {14, 323, 78, "    Y            N    "},
      {4, 323, 87, "    ^            ^    "},
      {4, 323, 88, "    ^            ^    "},
      {4, 322, 92, "    |            |    "},
      {4, 323, 92, "    |            |    "},
      {4, 327, 102, "  Left         Right  "},
      {4, 327, 112, " Button       Button  "},
      {5, 327, 105, "        [   ]         "},
      {14, 327, 105, "          ?           "},
      {9, 326, 128, "Using A Mouse To Play?"},
      {15, 323, 75, "        ( )( )        "},
      {15, 323, 83, "         (  )         "},
      {15, 322, 91, "        ==\\\\/==        "},
      {9, 323, 83, "          \\u00f9\\u00f9          "},
  };
  ASSERT_GE(drawn.size(), expected.size());
  drawn.resize(expected.size());
  EXPECT_EQ(drawn, expected);

  // 50 ms after the picture is complete the squeak begins (the sound is on).
  const std::vector<TraceLine> trace = run.trace();
  const std::size_t eyes = FirstAfter(trace, 0, [](const TraceLine& l) {
    return l.event.find("\\u00f9\\u00f9") != std::string::npos;
  });
  const std::size_t squeak =
      FirstAfter(trace, eyes, [](const TraceLine& l) { return l.event.rfind("tone ", 0) == 0; });
  ASSERT_LT(squeak, trace.size());
  EXPECT_EQ(trace[squeak].event, "tone 23991");
  EXPECT_EQ(trace[squeak].time_ms - trace[eyes].time_ms, 50);
}

struct AfterGameCase {
  const char* name;
  std::vector<std::string> keep;  // answers to the keep-mouse question
  bool quit_second;               // game 2 is left by a quit
  std::vector<std::string> questions;
};

void PrintTo(const AfterGameCase& c, std::ostream* os) { *os << c.name; }

class MouseAfterGameTest : public ::testing::TestWithParam<AfterGameCase> {};

TEST_P(MouseAfterGameTest, QuestionsAfterAGameComeInTheMainLoopsOrder) {
  const AfterGameCase& c = GetParam();
  GamePlayer player([&](const Turn& t) {
    if (t.game == 2 && c.quit_second)
      return std::string("mouse release right\nmouse release left\n");
    return t.MissAt(0);
  });
  TakeTheMouse(player);
  player.AnswerByMouse(kAgain, {"mouse release left", "mouse release left", "mouse release right"});
  player.Answer(kAgain, {"key y", "key n"});
  player.AnswerByMouse(kKeep, c.keep);
  HeadlessRun run(Playing(player), WithMouse(3));
  ASSERT_EQ(run.Run(), 0) << run.errors();

  EXPECT_EQ(TextsAmong(run.trace(), {kAgain, kKeep, "Play Level [1] [2] [3]", kReady,
                                     "Press Enter To Begin", "[Y] Quit Round [N]"}),
            c.questions);
  EXPECT_EQ(toolkit::MisplacedPrompts(run.trace()), std::vector<std::string>{});
}

const std::string kLevel = "Play Level [1] [2] [3]";
const std::string kEnter = "Press Enter To Begin";

INSTANTIATE_TEST_SUITE_P(AfterGames, MouseAfterGameTest,
                         ::testing::Values(
                             // Kept: only play again and the level come after later games.
                             AfterGameCase{"KeepMouse",
                                           {"mouse release left"},
                                           false,
                                           {kLevel, kReady, kAgain, kKeep, kLevel, kReady, kAgain,
                                            kLevel, kReady, kAgain}},
                             // Not kept: the keyboard questions follow.
                             AfterGameCase{"LeaveMouse",
                                           {"mouse release right"},
                                           false,
                                           {kLevel, kReady, kAgain, kKeep, kLevel, kEnter, kAgain}},
                             // A quit brings the keep-mouse question again.
                             AfterGameCase{
                                 "QuitAsksAgain",
                                 {"mouse release left"},
                                 true,
                                 {kLevel, kReady, kAgain, kKeep, kLevel, kReady,
                                  "[Y] Quit Round [N]", kAgain, kKeep, kLevel, kReady, kAgain}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo
