#include "questions/key_assignment.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/game_player.h"
#include "support/picture_region.h"
#include "support/record_image.h"

namespace tarvo {
namespace {

using toolkit::DrawnText;
using toolkit::GamePlayer;
using toolkit::HeadlessRun;
using toolkit::Playing;
using toolkit::RecordImage;
using toolkit::Seeded;
using toolkit::TextsAmong;
using toolkit::TraceLine;
using toolkit::Turn;

const std::string kRedefine = "[Y] Redefine Keys [N]";
const std::string kReset = "[Y] Reset Keys [N]";
const std::string kReady = "Press Enter To Begin";
const std::string kAgain = "[Y] Play Again [N]";
const std::string kFirstInstruction = "If you are using the keyboard for";

std::vector<std::uint8_t> Picture(const Display& d) { return toolkit::Region(d, 0, 0, 639, 199); }

// The rows y1..y2 of column x of a picture at which it is not `colour`.
std::vector<int> RowsNotIn(const std::vector<std::uint8_t>& picture, int x, int y1, int y2,
                           int colour) {
  std::vector<int> rows;
  for (int y = y1; y <= y2; ++y) {
    if (picture[static_cast<std::size_t>(y * 640 + x)] != colour) rows.push_back(y);
  }
  return rows;
}

// A key of the window or of the board typed as its character.
std::string Typed(char key) {
  return "text " + std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(key))));
}

// Presses of squares with the keys of KeyString: colours 1 4 2 3 at positions 1..4.
std::string PressesWith(const std::string& keys, const std::vector<int>& squares) {
  std::string out;
  for (const int colour : squares) {
    const std::size_t position = colour == 1 ? 0 : colour == 4 ? 1 : colour == 2 ? 2 : 3;
    out += Typed(keys[position]) + "\n";
  }
  return out;
}

// The key letters drawn in the window (triplex, size 4) as "X:Y:COLOUR:TEXT".
std::vector<std::string> KeyLetters(const std::vector<TraceLine>& trace) {
  std::vector<std::string> out;
  for (const DrawnText& t : toolkit::DrawnTexts(trace)) {
    if (t.font == 1 && t.size == 4) {
      out.push_back(std::to_string(t.x) + ":" + std::to_string(t.y) + ":" +
                    std::to_string(t.colour) + ":" + t.text);
    }
  }
  return out;
}

// A run that says Y to the redefine question, closes the instructions with
// Enter and types `window_keys` into the assignment window. It keeps the
// picture under the question, in the window and at the ready prompt.
struct AssignRun {
  HeadlessRun run;
  std::string window_keys;
  std::vector<std::uint8_t> at_question, in_window, at_ready;

  AssignRun(GamePlayer& player, std::string keys)
      : run(
            [this, &player](const std::vector<TraceLine>& trace) -> std::optional<std::string> {
              const std::vector<DrawnText> texts = toolkit::DrawnTexts(trace);
              if (texts.empty()) return player(trace);
              const DrawnText& last = texts.back();
              const Display& d = run.machine().display;
              if (last.text == kRedefine && at_question.empty()) at_question = Picture(d);
              if (last.text == kReady && at_ready.empty()) at_ready = Picture(d);
              // The fourth key letter drawn: the window waits for its first key.
              if (last.font == 1 && last.x == 362 && last.y == 101 && in_window.empty()) {
                in_window = Picture(d);
                return window_keys;
              }
              return player(trace);
            },
            Seeded(3)),
        window_keys(std::move(keys)) {}
};

// The picture at the ready prompt when the keys are left as they are.
const std::vector<std::uint8_t>& ReadyPictureWithoutAssignment() {
  static const std::vector<std::uint8_t> picture = [] {
    GamePlayer player;
    player.Answer(kReady, {});
    std::vector<std::uint8_t> shot;
    HeadlessRun* running = nullptr;
    HeadlessRun run(
        [&](const std::vector<TraceLine>& trace) {
          const std::vector<DrawnText> texts = toolkit::DrawnTexts(trace);
          if (!texts.empty() && texts.back().text == kReady && shot.empty()) {
            shot = Picture(running->machine().display);
          }
          return player(trace);
        },
        Seeded(3));
    running = &run;
    run.Run();
    return shot;
  }();
  return picture;
}

struct AssignCase {
  const char* name;
  std::string window_keys;
  std::vector<std::string> letters;  // drawn after the four keys are shown
  std::string keys;
};

void PrintTo(const AssignCase& c, std::ostream* os) { *os << c.name; }

class AssignKeysTest : public ::testing::TestWithParam<AssignCase> {};

TEST_P(AssignKeysTest, TheNewKeysAreShownPlayedAndSaved) {
  const AssignCase c = GetParam();
  // Round 1 won and round 2 missed, both with the new keys.
  GamePlayer player([&](const Turn& t) {
    return PressesWith(
        c.keys, t.round == 1 ? t.squares : std::vector<int>{toolkit::OtherSquare(t.squares[0])});
  });
  player.Answer(kRedefine, {"key y\nkey Enter"});
  // The board's keys in the window, then the case's changes.
  AssignRun assign(player, c.window_keys);
  ASSERT_EQ(assign.run.Run(), 0) << assign.run.errors();
  const std::vector<TraceLine> trace = assign.run.trace();

  std::vector<std::string> letters = {"362:64:14:7", "442:64:14:8", "442:101:14:5", "362:101:14:4"};
  letters.insert(letters.end(), c.letters.begin(), c.letters.end());
  EXPECT_EQ(KeyLetters(trace), letters);

  // The window over the board: a yellow frame and inner borders, the four squares.
  ASSERT_FALSE(assign.in_window.empty());
  const auto at = [&](int x, int y) {
    return assign.in_window[static_cast<std::size_t>(y * 640 + x)];
  };
  EXPECT_EQ(at(310, 100), 14);
  EXPECT_EQ(at(311, 100), 14);
  EXPECT_EQ(at(512, 100), 14);
  EXPECT_EQ(at(513, 100), 14);
  EXPECT_EQ(at(315, 100), 6);
  EXPECT_EQ(at(335, 90), 1);
  EXPECT_EQ(at(415, 90), 4);
  EXPECT_EQ(at(415, 130), 2);
  EXPECT_EQ(at(335, 130), 3);
  // The frame and the inner borders run the window's height; the squares
  // stand at (331,63)-(410,99), (411,63)-(490,99), (411,100)-(490,136) and
  // (331,100)-(410,136), the window's colour 6 around them.
  for (const int x : {310, 311, 512, 513}) {
    EXPECT_EQ(RowsNotIn(assign.in_window, x, 55, 144, 14), std::vector<int>{}) << x;
  }
  for (const int x : {312, 330, 491, 511}) {
    EXPECT_EQ(RowsNotIn(assign.in_window, x, 56, 143, 6), std::vector<int>{}) << x;
  }
  for (const int x : {331, 335, 410, 411, 415, 490}) {
    EXPECT_EQ(RowsNotIn(assign.in_window, x, 56, 62, 6), std::vector<int>{}) << x;
    EXPECT_EQ(RowsNotIn(assign.in_window, x, 63, 99, x < 411 ? 1 : 4), std::vector<int>{}) << x;
    EXPECT_EQ(RowsNotIn(assign.in_window, x, 100, 136, x < 411 ? 3 : 2), std::vector<int>{}) << x;
    EXPECT_EQ(RowsNotIn(assign.in_window, x, 137, 143, 6), std::vector<int>{}) << x;
  }
  // "Press Enter When Done" on the prompt line; palette entry 3 set to show
  // colour value 5 while the squares are drawn, before their letters.
  std::vector<std::string> done_prompts, palettes;
  bool drawing = false;
  for (const TraceLine& line : trace) {
    const std::optional<DrawnText> t = toolkit::ParseDrawnText(line);
    if (t && t->text == "Press Enter When Done") {
      drawing = true;
      done_prompts.push_back(std::to_string(t->x) + " " + std::to_string(t->y) + " " +
                             std::to_string(t->font) + " " + std::to_string(t->size) + " " +
                             std::to_string(t->colour));
    }
    if (t && t->font == 1 && t->size == 4) drawing = false;
    if (drawing && toolkit::StartsWith(line.event, "palette ")) palettes.push_back(line.event);
  }
  EXPECT_EQ(done_prompts, (std::vector<std::string>{"11 181 2 5 14"}));
  EXPECT_EQ(palettes, (std::vector<std::string>{"palette 3 5"}));

  // Closed, the window leaves the screen as if it had never been there, with
  // "Press Enter When Done" gone from the prompt line.
  ASSERT_FALSE(assign.at_ready.empty());
  EXPECT_TRUE(assign.at_ready == ReadyPictureWithoutAssignment());

  // The first round is won with the new keys.
  EXPECT_EQ(toolkit::TextsAt(trace, 88, 97, 6), (std::vector<std::string>{"0", "100"}));
  RecordImage saved;
  ASSERT_TRUE(saved.Read(assign.run.directory()));
  EXPECT_EQ(saved.keys, c.keys);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AssignKeysTest,
    ::testing::Values(AssignCase{"NoColoursKeyDoesNothing",
                                 "text x\ntext 8\ntext a\nkey Enter",
                                 {"442:64:4:8", "442:64:14:A"},
                                 "7A54"},
                      AssignCase{
                          "OnlyAssignableKeysEndTheWait",
                          "text 7\nkey Enter\nkey Space\ntext !\nkey Left\nkey Up\nkey Down\nkey "
                          "Right\nkey F1\ntext /\nkey Enter",
                          {"362:64:1:7", "362:64:14:/"},
                          "/854"},
                      AssignCase{"TheSameKeyAgainKeepsIt",
                                 "text 5\ntext 5\nkey Enter",
                                 {"442:101:2:5", "442:101:14:5"},
                                 "7854"},
                      AssignCase{"ADuplicateChoosesTheLowerSquare",
                                 "text 8\ntext 7\ntext 7\ntext 1\nkey Enter",
                                 {"442:64:4:8", "442:64:14:7", "362:64:1:7", "362:64:14:1"},
                                 "1754"},
                      AssignCase{"AnExtendedKeysScanCodeChoosesASquare",
                                 "text 7\ntext k\nkey Left\ntext 9\nkey Enter",
                                 {"362:64:1:7", "362:64:14:K", "362:64:1:K", "362:64:14:9"},
                                 "9854"},
                      AssignCase{"AnOptionLetterIsAssignable",
                                 "text 4\ntext s\nkey Enter",
                                 {"362:101:3:4", "362:101:14:S"},
                                 "785S"},
                      AssignCase{"PunctuationAndZero",
                                 "text 5\ntext `\ntext 4\ntext 0\nkey Enter",
                                 {"442:101:2:5", "442:101:14:`", "362:101:3:4", "362:101:14:0"},
                                 "78`0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyInstructionsTest, SixteenLinesInTheirWindowUntilEnter) {
  GamePlayer player;
  player.Answer(kRedefine, {"key y\ntext x\nkey Space\nkey Enter\nkey Enter"});
  player.Answer(kReady, {});
  HeadlessRun run(Playing(player), Seeded(3));
  ASSERT_EQ(run.Run(), 0) << run.errors();

  // As the trace writes them: the backslash escaped.
  const std::vector<std::string> lines = {
      "If you are using the keyboard for",  "input to Tarvo Kels, the keys set",
      "are 7 8 4 5 on the numeric keypad.", "To change any of the preset keys,",
      "press that color's key and then ",   "press the new key for that color.",
      "You can use any of the following:",  " ` - = [ ] \\\\ , . ; ' / 1-9  A-Z ",
      "but make sure that you do not use",  "any of the keys twice or the game",
      "will not run properly.  After the",  "keys are set to your liking, then",
      "press enter to continue.  You may",  "reset the keys after playing once",
      "with the keyboard.  Each time the",  "keys are changed, they are saved."};
  std::vector<std::string> drawn;
  for (const DrawnText& t : toolkit::DrawnTexts(run.trace())) {
    if (t.x == 275 + 6 && t.font == 0 && t.colour == 11) {
      EXPECT_EQ(t.y, 16 + 4 + 10 * static_cast<int>(drawn.size())) << t.text;
      drawn.push_back(t.text);
    }
  }
  EXPECT_EQ(drawn, lines);
  // x and the blank did not close it: the key window came after the first Enter.
  std::vector<std::string> reads;
  bool asked = false;
  for (const TraceLine& line : run.trace()) {
    const std::optional<DrawnText> t = toolkit::ParseDrawnText(line);
    if (t && t->text == kRedefine) asked = true;
    if (t && t->font == 1 && t->size == 4) break;
    if (asked && toolkit::StartsWith(line.event, "read ")) reads.push_back(line.event);
  }
  EXPECT_EQ(reads, (std::vector<std::string>{"read 121", "read 120", "read 32", "read 13"}));
}

TEST(KeyInstructionsTest, TheWindowsBordersAndTheFullStopThatRunsOntoThem) {
  GamePlayer player;
  player.Answer(kRedefine, {"key y"});
  std::vector<std::uint8_t> shown;
  HeadlessRun* running = nullptr;
  HeadlessRun run(
      [&](const std::vector<TraceLine>& trace) {
        const std::vector<DrawnText> texts = toolkit::DrawnTexts(trace);
        if (!texts.empty() && texts.back().text == "keys are changed, they are saved.") {
          shown = Picture(running->machine().display);
          return std::optional<std::string>();
        }
        return player(trace);
      },
      Seeded(3));
  running = &run;
  ASSERT_EQ(run.Run(), 0) << run.errors();
  ASSERT_FALSE(shown.empty());

  // The frame (275,16)-(549,182) and the inner borders one pixel inside it.
  for (const int x : {275, 276, 549}) {
    EXPECT_EQ(RowsNotIn(shown, x, 16, 182, 14), std::vector<int>{}) << x;
  }
  // The third line is 34 cells long: its full stop (pixels 2 and 3 of the
  // 34th cell, rows 5 and 6) lands on the right inner border, as it was drawn after it.
  EXPECT_EQ(RowsNotIn(shown, 548, 16, 182, 14), (std::vector<int>{45, 46}));
  EXPECT_EQ(shown[45 * 640 + 548], 11);
  EXPECT_EQ(shown[45 * 640 + 547], 11);
  EXPECT_EQ(RowsNotIn(shown, 277, 17, 181, 6), std::vector<int>{});
}

TEST(KeyQuestionsTest, InstructionsComeUntilTheFirstYesToRedefine) {
  // No to redefine; game 1 missed; Yes to reset (instructions); game 2 quit
  // and resumed: Yes to redefine (instructions again); game 3 quit and
  // resumed: Yes to redefine, no instructions now.
  GamePlayer player([](const Turn& t) {
    return t.game == 1 || t.game == 4 ? t.MissAt(0) : std::string("key q\nkey y\n");
  });
  player.Answer(kRedefine,
                {"key Enter\ntext x\ntext n", "key y\nkey Enter\nkey Enter", "text y\nkey Enter"});
  player.Answer(kReset, {"key Enter\ntext y\nkey Enter\nkey Enter"});
  player.Answer(kAgain, {"key y", "key y", "key y", "key n"});
  HeadlessRun run(Playing(player), Seeded(3));
  ASSERT_EQ(run.Run(), 0) << run.errors();

  EXPECT_EQ(TextsAmong(run.trace(), {kRedefine, kReset, kFirstInstruction, kAgain}),
            (std::vector<std::string>{kRedefine, kAgain, kReset, kFirstInstruction, kAgain,
                                      kRedefine, kFirstInstruction, kAgain, kRedefine, kAgain}));
  for (const DrawnText& t : toolkit::DrawnTexts(run.trace())) {
    if (t.text == kRedefine || t.text == kReset) {
      EXPECT_EQ(std::vector<int>({t.x, t.y, t.font, t.size, t.colour}),
                std::vector<int>({t.text == kReset ? 27 : 16, 181, 2, 5, 14}));
    }
  }
}

TEST(KeyQuestionsTest, NoToResetStillEndsThatQuestionForTheRun) {
  GamePlayer player;
  player.Answer(kReset, {"text n"});
  player.Answer(kAgain, {"key y", "key y", "key n"});
  HeadlessRun run(Playing(player), Seeded(3));
  ASSERT_EQ(run.Run(), 0) << run.errors();
  EXPECT_EQ(TextsAmong(run.trace(), {kReset, kAgain, kFirstInstruction}),
            (std::vector<std::string>{kAgain, kReset, kAgain, kAgain}));
}

// Mouse play: the reset question waits until the player is on the keyboard
// after a game, once in the run; a quit and a yes bring the redefine question
// only in keyboard play.
struct MouseToKeysCase {
  const char* name;
  std::vector<std::string> keep;  // answers to the keep-mouse question, by mouse
  int to_keys_in_game;            // the game in which the options chord gives K (0: none)
  bool quit_third;                // game 3 is left by a quit and a yes to play again
  std::vector<std::string> questions;
};

void PrintTo(const MouseToKeysCase& c, std::ostream* os) { *os << c.name; }

class MouseToKeysTest : public ::testing::TestWithParam<MouseToKeysCase> {};

TEST_P(MouseToKeysTest, TheResetQuestionComesOnceTheKeyboardIsTaken) {
  const MouseToKeysCase c = GetParam();
  GamePlayer player([&](const Turn& t) {
    std::string out;
    // Middle opens the options menu, right there is K.
    if (t.mouse && t.game == c.to_keys_in_game) out = "mouse release middle\nmouse release right\n";
    if (t.game == 3 && c.quit_third) return out + "key q\nkey y\n";
    if (!out.empty()) return out + toolkit::Press(toolkit::OtherSquare(t.squares[0]), false) + "\n";
    return t.MissAt(0);
  });
  const std::string keep = "[Y] Keep Mouse [N]";
  player.Answer("Using A Mouse To Play?", {"mouse release left"});
  player.AnswerByMouse("Play Level [1] [2] [3]", {"mouse release left"});
  player.AnswerByMouse("Click When Ready", {"mouse release left"});
  player.AnswerByMouse(kAgain, {"mouse release left"});
  player.AnswerByMouse(keep, c.keep);
  player.Answer(kAgain, {"key y", "key y", "key y", "key n"});
  MachineConfig config = Seeded(3);
  config.mouse_buttons = 3;
  HeadlessRun run(Playing(player), config);
  ASSERT_EQ(run.Run(), 0) << run.errors();

  EXPECT_EQ(TextsAmong(run.trace(), {kAgain, keep, kReset, kRedefine}), c.questions);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MouseToKeysTest,
    ::testing::Values(
        // N to keeping the mouse puts the reset question at once, and never again.
        MouseToKeysCase{"LeftAtTheKeepMouseQuestion",
                        {"mouse release right"},
                        0,
                        false,
                        {kAgain, "[Y] Keep Mouse [N]", kReset, kAgain, kAgain, kAgain}},
        // Kept, then the keyboard through the options: the question follows the next game.
        MouseToKeysCase{"KeyboardThroughTheOptions",
                        {"mouse release left"},
                        2,
                        false,
                        {kAgain, "[Y] Keep Mouse [N]", kAgain, kReset, kAgain, kAgain}},
        // After a quit and a yes in keyboard play: the redefine question, not the reset one.
        MouseToKeysCase{"QuitInKeyboardPlay",
                        {"mouse release left"},
                        2,
                        true,
                        {kAgain, "[Y] Keep Mouse [N]", kAgain, kReset, kAgain, kRedefine, kAgain}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyQuestionsTest, ClosingTheWindowAfterAnAssignmentSavesTheKeys) {
  GamePlayer player;
  player.Answer(kRedefine, {"key y\nkey Enter\ntext 7\ntext q\nkey Enter"});
  player.Answer(kReady, {});
  HeadlessRun run(Playing(player), Seeded(3));
  ASSERT_EQ(run.Run(), 0) << run.errors();
  RecordImage saved;
  ASSERT_TRUE(saved.Read(run.directory()));
  EXPECT_EQ(saved.keys, "Q854");
}

}  // namespace
}  // namespace tarvo
