#include "questions/name_entry.h"

#include <gtest/gtest.h>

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
using toolkit::Region;
using toolkit::TraceLine;
using toolkit::Turn;

const std::string kKeyboardPrompt = "Enter name / initials";
const std::string kThreePrompt = "[A-->] [accepts] [<--Z]";
const std::string kTwoPrompt = "   [A-->]     [okay]   ";
const std::string kAgain = "[Y] Play Again [N]";

// A stored best of 0 at every level: the first round won sets a record.
RecordImage LowRecords() {
  RecordImage stored;
  for (int k = 0; k < 3; ++k) {
    stored.best[k] = 0;
    stored.high[k] = 0;
    stored.champion[k] = "OLD";
  }
  return stored;
}

// Round 1 won, round 2 missed: a best of 1 with 100, 150 or 200 points.
GamePlayer RecordSetter(int level) {
  GamePlayer player([](const Turn& t) { return t.round == 1 ? t.All() : t.MissAt(0); });
  player.Answer("Play Level [1] [2] [3]", {"key " + std::to_string(level)});
  return player;
}

MachineConfig WithMouse(int buttons) {
  MachineConfig config;
  config.mouse_buttons = buttons;
  config.seed = 4;
  return config;
}

// A player who takes the mouse and stops after the first game.
void TakeTheMouse(GamePlayer& player) {
  player.Answer("Using A Mouse To Play?", {"mouse release left"});
  player.Answer("Play Level [1] [2] [3]", {"mouse release left"});
  player.Answer(" Play Level [1] [2/3] ", {"mouse release left"});
  player.Answer("Click When Ready", {"mouse release left"});
  player.Answer(kAgain, {"mouse release right"});
  player.Answer("[Y] Keep Mouse [N]", {"mouse release left"});
}

// The record setter's controls: the keyboard (0 buttons) or a mouse of so many
// buttons, and the name entry's prompt with them.
MachineConfig Controls(int buttons) {
  return buttons == 0 ? toolkit::Seeded(6) : WithMouse(buttons);
}
const std::string& EntryPrompt(int buttons) {
  return buttons == 0 ? kKeyboardPrompt : (buttons == 3 ? kThreePrompt : kTwoPrompt);
}
GamePlayer RecordSetterWith(int buttons) {
  GamePlayer player = RecordSetter(1);
  if (buttons > 0) TakeTheMouse(player);
  return player;
}

// The name line (ten cells after "scored by:") as the panel shows `name` in colour 9.
std::vector<std::uint8_t> NameLineShowing(const std::string& name) {
  return toolkit::PanelShowing(94, 75, 173, 82, 94, 75, name, 9);
}

// Runs the player, keeping the name line as it stands when "[Y] Play Again [N]" waits.
struct NameRun {
  HeadlessRun run;
  std::vector<std::uint8_t> name_line;

  NameRun(GamePlayer& player, MachineConfig config)
      : run(
            [this, &player](const std::vector<TraceLine>& trace) {
              const std::vector<DrawnText> texts = toolkit::DrawnTexts(trace);
              if (name_line.empty() && !texts.empty() && texts.back().text == kAgain) {
                name_line = Region(run.machine().display, 94, 75, 173, 82);
              }
              return player(trace);
            },
            config) {
    LowRecords().Write(run.directory());
  }
};

// The texts drawn on the name line during the entry, as "X:COLOUR:TEXT".
std::vector<std::string> NameCells(const std::vector<TraceLine>& trace, const std::string& prompt) {
  std::vector<std::string> out;
  bool entering = false;
  for (const DrawnText& t : toolkit::DrawnTexts(trace)) {
    if (t.text == prompt) entering = true;
    if (t.text == kAgain) break;
    if (entering && t.y == 75 && t.font == 0) {
      out.push_back(std::to_string(t.x) + ":" + std::to_string(t.colour) + ":" + t.text);
    }
  }
  return out;
}

struct KeyboardCase {
  const char* name;
  int level;
  std::string keys;  // the answer to the prompt
  std::string entered;
};

void PrintTo(const KeyboardCase& c, std::ostream* os) { *os << c.name << " at level " << c.level; }

class KeyboardNameTest : public ::testing::TestWithParam<KeyboardCase> {};

TEST_P(KeyboardNameTest, TheNameTypedIsShownAndSavedWithTheNewRecord) {
  const KeyboardCase c = GetParam();
  GamePlayer player = RecordSetter(c.level);
  player.Answer(kKeyboardPrompt, {c.keys});
  NameRun named(player, toolkit::Seeded(6));
  ASSERT_EQ(named.run.Run(), 0) << named.run.errors();
  const std::vector<TraceLine> trace = named.run.trace();

  const std::vector<std::string> prompts = toolkit::TextsAmong(trace, {kKeyboardPrompt});
  ASSERT_EQ(prompts.size(), 1u);
  for (const DrawnText& t : toolkit::DrawnTexts(trace)) {
    if (t.text == kKeyboardPrompt) {
      EXPECT_EQ(std::vector<int>({t.x, t.y, t.font, t.size, t.colour}),
                std::vector<int>({16, 181, 2, 5, 14}));
    }
  }
  // The game goes on to the play-again question, then the closing notice; the
  // name stands alone on its line.
  ASSERT_GE(player.asked().size(), 2u);
  EXPECT_EQ(std::vector<std::string>(player.asked().end() - 2, player.asked().end()),
            (std::vector<std::string>{kAgain, "Please Read Window "}));
  EXPECT_EQ(named.name_line, NameLineShowing(c.entered));

  RecordImage saved;
  ASSERT_TRUE(saved.Read(named.run.directory()));
  const int k = c.level - 1;
  EXPECT_EQ(saved.champion[k], c.entered);
  EXPECT_EQ(saved.best[k], 1);
  EXPECT_EQ(saved.high[k], 50u * static_cast<unsigned>(c.level + 1));
  for (int other = 0; other < 3; ++other) {
    if (other != k) {
      EXPECT_EQ(saved.champion[other], "OLD");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, KeyboardNameTest,
    ::testing::Values(
        KeyboardCase{"BackspacesAfterABlank", 1,
                     "text ab c\nkey Backspace\nkey Backspace\nkey Enter", "AB"},
        KeyboardCase{"TenLettersEndIt", 2, "text abcdefghij", "ABCDEFGHIJ"},
        KeyboardCase{"EnterAtOnce", 3, "key Enter", ""},
        KeyboardCase{"DigitsAndPunctuationDoNothing", 1, "text 7a1!b.\nkey Enter", "AB"},
        KeyboardCase{"LeftArrowIsK", 2, "key Left\nkey Right\nkey Enter", "KM"},
        KeyboardCase{"BackspaceOnEmptyDoesNothing", 3, "key Backspace\ntext z\nkey Enter", "Z"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyboardNameTest, EachCellIsDrawnAndErasedUnderTheCursor) {
  GamePlayer player = RecordSetter(1);
  player.Answer(kKeyboardPrompt, {"text ab c\nkey Backspace\nkey Backspace\nkey Enter"});
  NameRun named(player, toolkit::Seeded(6));
  ASSERT_EQ(named.run.Run(), 0) << named.run.errors();

  EXPECT_EQ(NameCells(named.run.trace(), kKeyboardPrompt),
            (std::vector<std::string>{
                "94:9:_",                           // the cursor in the first cell
                "94:11:_",  "94:9:A",   "102:9:_",  // a
                "102:11:_", "102:9:B",  "110:9:_",  // b
                "110:11:_", "110:9: ",  "118:9:_",  // blank
                "118:11:_", "118:9:C",  "126:9:_",  // c
                "126:11:_", "118:11:C", "118:9:_",  // Backspace
                "118:11:_", "110:11: ", "110:9:_",  // Backspace
                "110:11:_",                         // Enter
            }));
}

TEST(KeyboardNameTest, TheTenthLetterEndsTheEntryWithoutEnter) {
  GamePlayer player = RecordSetter(1);
  player.Answer(kKeyboardPrompt, {"text abcdefghijkl"});
  player.Answer(kAgain, {"key n"});
  NameRun named(player, toolkit::Seeded(6));
  ASSERT_EQ(named.run.Run(), 0) << named.run.errors();
  const std::vector<std::string> cells = NameCells(named.run.trace(), kKeyboardPrompt);
  // No cursor after the tenth cell: its letter is the last thing drawn.
  ASSERT_FALSE(cells.empty());
  EXPECT_EQ(cells.back(), "166:9:J");
  RecordImage saved;
  ASSERT_TRUE(saved.Read(named.run.directory()));
  EXPECT_EQ(saved.champion[0], "ABCDEFGHIJ");
}

// The mouse entry's answers are releases; a name is made of accepted positions.
struct MouseCase {
  const char* name;
  int buttons;
  std::string releases;
  std::string entered;
};

void PrintTo(const MouseCase& c, std::ostream* os) {
  *os << c.name << " with " << c.buttons << " buttons";
}

std::string Releases(const std::string& button, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "mouse release " + button + "\n";
  return out;
}

class MouseNameTest : public ::testing::TestWithParam<MouseCase> {};

TEST_P(MouseNameTest, TheNameAcceptedIsShownAndSaved) {
  const MouseCase c = GetParam();
  GamePlayer player = RecordSetter(1);
  TakeTheMouse(player);
  player.Answer(c.buttons == 3 ? kThreePrompt : kTwoPrompt, {c.releases});
  NameRun named(player, WithMouse(c.buttons));
  ASSERT_EQ(named.run.Run(), 0) << named.run.errors();

  // The play-again question, then the closing notice.
  ASSERT_GE(player.asked().size(), 2u);
  EXPECT_EQ(std::vector<std::string>(player.asked().end() - 2, player.asked().end()),
            (std::vector<std::string>{kAgain, "Please Read Window "}));
  EXPECT_EQ(named.name_line, NameLineShowing(c.entered));
  RecordImage saved;
  ASSERT_TRUE(saved.Read(named.run.directory()));
  EXPECT_EQ(saved.champion[0], c.entered);
}

// Keys typed while the game read only the buttons are no part of the name.
TEST(MouseNameTest, KeysTypedBeforeTheEntryAreNotTaken) {
  GamePlayer player = RecordSetter(1);
  TakeTheMouse(player);
  player.Answer("Click When Ready", {"key x\nkey y\nmouse release left"});
  player.Answer(kTwoPrompt, {"text ok\nkey Enter\n"});
  NameRun named(player, WithMouse(2));
  ASSERT_EQ(named.run.Run(), 0) << named.run.errors();
  RecordImage saved;
  ASSERT_TRUE(saved.Read(named.run.directory()));
  EXPECT_EQ(saved.champion[0], "OK");
}

// Three buttons: left forward, right back, middle accepts. Two: left on, right accepts.
INSTANTIATE_TEST_SUITE_P(
    Entries, MouseNameTest,
    ::testing::Values(
        MouseCase{"BlankThenLetter", 3,
                  Releases("middle", 1) + Releases("left", 2) + Releases("middle", 1) +
                      Releases("right", 1) + Releases("middle", 1),
                  " B"},
        MouseCase{"BackFromBlankFinishesAtOnce", 3, Releases("right", 1) + Releases("middle", 1),
                  ""},
        // Typed keys count as well as the buttons, in both forms.
        MouseCase{"TypedThreeButton", 3, "text ABC\nkey Enter\n", "ABC"},
        MouseCase{"TypedTwoButton", 2, "text ABC\nkey Enter\n", "ABC"},
        MouseCase{"ClickedTypedAndDeleted", 2,
                  Releases("left", 1) + Releases("right", 1) +
                      "text b\nkey Backspace\ntext c d\nkey Enter\n",
                  "AC D"},
        MouseCase{"TypedToTheEnd", 3, "text ABCDEFGHIJKL\n", "ABCDEFGHIJ"},
        MouseCase{"BackToZ", 3,
                  Releases("right", 3) + Releases("middle", 1) + Releases("right", 1) +
                      Releases("middle", 1),
                  "Z"},
        // "CDE", one delete, then EnterIcon.
        MouseCase{"DeleteOncePerAccept", 3,
                  Releases("left", 3) + Releases("middle", 1) + Releases("left", 4) +
                      Releases("middle", 1) + Releases("left", 5) + Releases("middle", 1) +
                      Releases("right", 2) + Releases("middle", 1) + Releases("left", 1) +
                      Releases("middle", 1),
                  "CD"},
        MouseCase{"TenBlanks", 2, Releases("right", 10), "          "},
        MouseCase{"RoundAllPositionsAndOn", 2,
                  Releases("left", 29 + 2) + Releases("right", 1) + Releases("left", 28) +
                      Releases("right", 1),
                  "B"},
        MouseCase{"MovementsAndChordsDoNothing", 2,
                  "mouse move 20 20\nmouse release left+right\n" + Releases("left", 1) +
                      Releases("right", 1) + Releases("left", 28) + Releases("right", 1),
                  "A"}),
    [](const auto& info) { return std::string(info.param.name); });

// The prompt, where it stands, and the background colour as palette entry 0
// shows it at each change, from the prompt to the play-again question.
struct EntryLook {
  std::vector<int> prompt;  // x, y, font, size, colour
  std::vector<std::string> backgrounds;
};

EntryLook LookOfEntry(const std::vector<TraceLine>& trace, const std::string& prompt) {
  EntryLook look;
  bool entering = false;
  for (const TraceLine& line : trace) {
    const std::optional<DrawnText> t = toolkit::ParseDrawnText(line);
    if (t && t->text == prompt) {
      entering = true;
      look.prompt = {t->x, t->y, t->font, t->size, t->colour};
    }
    if (t && t->text == kAgain) break;
    if (entering && toolkit::StartsWith(line.event, "palette 0 ")) {
      look.backgrounds.push_back(line.event.substr(10));
    }
  }
  return look;
}

struct LookCase {
  const char* name;
  int buttons;  // 0: the keyboard
  std::string answer;
  std::vector<int> prompt;
  std::vector<std::string> backgrounds;  // 20: colour 6's value, 59: colour 11's
  std::string entered;
};

void PrintTo(const LookCase& c, std::ostream* os) { *os << c.name; }

class EntryLookTest : public ::testing::TestWithParam<LookCase> {};

TEST_P(EntryLookTest, ThePromptAndTheBackgroundColourAsTheEntryGoesOn) {
  const LookCase c = GetParam();
  GamePlayer player = RecordSetterWith(c.buttons);
  const std::string& prompt = EntryPrompt(c.buttons);
  player.Answer(prompt, {c.answer});
  NameRun named(player, Controls(c.buttons));
  ASSERT_EQ(named.run.Run(), 0) << named.run.errors();

  const EntryLook look = LookOfEntry(named.run.trace(), prompt);
  EXPECT_EQ(look.prompt, c.prompt);
  EXPECT_EQ(look.backgrounds, c.backgrounds);
  EXPECT_EQ(named.name_line, NameLineShowing(c.entered));
  RecordImage saved;
  ASSERT_TRUE(saved.Read(named.run.directory()));
  EXPECT_EQ(saved.champion[0], c.entered);
}

// Three buttons: every character shown sets the background to 6, an icon to
// the panel colour 11. Two buttons: an icon sets 11 and at once 6 again, but
// not after a delete. Every form ends on 6.
INSTANTIATE_TEST_SUITE_P(
    Entries, EntryLookTest,
    ::testing::Values(
        LookCase{"Keyboard", 0, "text a\nkey Enter", {16, 181, 2, 5, 14}, {"20"}, "A"},
        // Back to EnterIcon, DeleteIcon and Z; Z accepted; back to EnterIcon, finished.
        LookCase{"ThreeButtons",
                 3,
                 Releases("right", 3) + Releases("middle", 1) + Releases("right", 1) +
                     Releases("middle", 1),
                 {11, 181, 2, 5, 14},
                 {"59", "59", "20", "59", "20", "20"},
                 "Z"},
        // A blank accepted, on to DeleteIcon, the blank deleted, on to EnterIcon, finished.
        LookCase{"TwoButtons",
                 2,
                 Releases("right", 1) + Releases("left", 27) + Releases("right", 1) +
                     Releases("left", 1) + Releases("right", 1),
                 {8, 181, 2, 5, 14},
                 {"59", "20", "59", "59", "20", "20", "20"},
                 ""},
        // "AB", DeleteIcon accepted three times (the third does nothing), then "B" in
        // the first cell again.
        LookCase{
            "DeletesUntilTheNameIsEmpty",
            3,
            Releases("left", 1) + Releases("middle", 1) + Releases("left", 2) +
                Releases("middle", 1) + Releases("right", 2) + Releases("middle", 3) +
                Releases("left", 4) + Releases("middle", 1) + Releases("right", 1) +
                Releases("middle", 1),
            {11, 181, 2, 5, 14},
            {"20", "20", "20", "59", "59", "59", "59", "59", "20", "20", "20", "59", "20", "20"},
            "B"}),
    [](const auto& info) { return std::string(info.param.name); });

// The picture of the first name cell at each wait of the entry; the
// releases are given one a wait.
struct CellRun {
  HeadlessRun run;
  std::vector<std::vector<std::uint8_t>> cells;
  std::vector<std::string> releases;
  std::size_t given = 0;

  CellRun(GamePlayer& player, MachineConfig config, const std::string& prompt)
      : run(
            [this, &player, prompt](const std::vector<TraceLine>& trace) {
              // Waiting inside the entry: its prompt is drawn, the next question not yet.
              bool entering = false;
              for (const DrawnText& t : toolkit::DrawnTexts(trace)) {
                if (t.text == prompt) entering = true;
                if (t.text == kAgain) entering = false;
              }
              if (!entering) return player(trace);
              cells.push_back(Region(run.machine().display, 94, 75, 101, 82));
              if (given == releases.size()) return std::optional<std::string>();
              return std::optional<std::string>(releases[given++]);
            },
            config) {
    LowRecords().Write(run.directory());
  }
};

// Pixels of the cell as 0 (palette index 0) and 9, row by row, bit 7 leftmost.
std::vector<std::uint8_t> Rows(const std::vector<std::uint8_t>& rows) {
  std::vector<std::uint8_t> out;
  for (const std::uint8_t row : rows) {
    for (int bit = 7; bit >= 0; --bit) out.push_back((row >> bit) & 1 ? 9 : 0);
  }
  return out;
}

TEST(MouseNameTest, TheIconsShowATriangleAndAReturnArrowInTheCell) {
  GamePlayer player = RecordSetter(1);
  TakeTheMouse(player);
  CellRun cells(player, WithMouse(3), kThreePrompt);
  // Back to EnterIcon and DeleteIcon, a delete on the empty name, then on to finish.
  cells.releases = {"mouse release right", "mouse release right", "mouse release middle",
                    "mouse release left", "mouse release middle"};
  ASSERT_EQ(cells.run.Run(), 0) << cells.run.errors();

  const std::vector<std::uint8_t> triangle = Rows({0x0C, 0x1C, 0x3C, 0x7C, 0x3C, 0x1C, 0x0C, 0x00});
  const std::vector<std::uint8_t> arrow = Rows({0x00, 0x03, 0x33, 0x73, 0xFF, 0x70, 0x30, 0x00});
  // The waits: "_", EnterIcon, DeleteIcon, DeleteIcon after the empty delete, EnterIcon.
  ASSERT_EQ(cells.cells.size(), 5u);
  EXPECT_EQ(cells.cells[1], arrow);
  EXPECT_EQ(cells.cells[2], triangle);
  EXPECT_EQ(cells.cells[3], triangle);
  EXPECT_EQ(cells.cells[4], arrow);
  RecordImage saved;
  ASSERT_TRUE(saved.Read(cells.run.directory()));
  EXPECT_EQ(saved.champion[0], "");
}

// The driver calls that place and hold the pointer, from the prompt to the play-again question.
std::vector<std::string> PointerCalls(const std::vector<TraceLine>& trace,
                                      const std::string& prompt) {
  std::vector<std::string> out;
  bool entering = false;
  for (const TraceLine& line : trace) {
    const std::optional<DrawnText> t = toolkit::ParseDrawnText(line);
    if (t && t->text == prompt) entering = true;
    if (t && t->text == kAgain) break;
    if (entering &&
        (toolkit::StartsWith(line.event, "range-") || toolkit::StartsWith(line.event, "pointer"))) {
      out.push_back(line.event);
    }
  }
  return out;
}

TEST(MouseNameTest, ThePointerIsPinnedUnderTheCellAndConfinedToTheBoardAfterwards) {
  GamePlayer player = RecordSetter(1);
  TakeTheMouse(player);
  // "A", then a delete of it, then EnterIcon: the pointer moves on a cell and back.
  player.Answer(kTwoPrompt, {Releases("left", 1) + Releases("right", 1) + Releases("left", 27) +
                             Releases("right", 1) + Releases("left", 1) + Releases("right", 1)});
  HeadlessRun run(Playing(player), WithMouse(2));
  LowRecords().Write(run.directory());
  ASSERT_EQ(run.Run(), 0) << run.errors();

  EXPECT_EQ(PointerCalls(run.trace(), kTwoPrompt),
            (std::vector<std::string>{
                "range-x 96 96", "range-y 85 85", "pointer-at 96 82",
                "pointer on",                            // the entry starts under cell 1
                "range-x 104 104", "pointer-at 104 82",  // "A" accepted
                "range-x 96 96", "pointer-at 96 82",     // and deleted
                "pointer off", "range-x 190 634", "range-y 3 196", "pointer-at 408 95",
                "pointer on",  // finished: back on the board
            }));
  RecordImage saved;
  ASSERT_TRUE(saved.Read(run.directory()));
  EXPECT_EQ(saved.champion[0], "");
}

struct CloseCase {
  const char* name;
  int buttons;  // 0: the keyboard
  std::string before_close;
  std::string entered;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseDuringEntryTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseDuringEntryTest, TheNewRecordIsSavedWithTheNameAsFarAsEntered) {
  const CloseCase c = GetParam();
  GamePlayer player = RecordSetterWith(c.buttons);
  const std::string& prompt = EntryPrompt(c.buttons);
  player.Answer(prompt, {c.before_close + "close"});
  HeadlessRun run(Playing(player), Controls(c.buttons));
  LowRecords().Write(run.directory());
  ASSERT_EQ(run.Run(), 0) << run.errors();

  EXPECT_TRUE(toolkit::TextsAmong(run.trace(), {kAgain}).empty());
  RecordImage saved;
  ASSERT_TRUE(saved.Read(run.directory()));
  EXPECT_EQ(saved.best[0], 1);
  EXPECT_EQ(saved.high[0], 100u);
  EXPECT_EQ(saved.champion[0], c.entered);
}

INSTANTIATE_TEST_SUITE_P(
    Closes, CloseDuringEntryTest,
    ::testing::Values(
        CloseCase{"Keyboard", 0, "text ann\nkey Backspace\n", "AN"},
        CloseCase{"KeyboardAtOnce", 0, "", ""},
        // "B" accepted, "C" shown but not accepted.
        CloseCase{"ThreeButtonMouse", 3,
                  Releases("left", 2) + Releases("middle", 1) + Releases("left", 3), "B"},
        CloseCase{"TwoButtonMouse", 2, Releases("right", 1) + Releases("left", 1), " "}),
    [](const auto& info) { return std::string(info.param.name); });

// Every way a run can end while the name is typed keeps the record with the
// letters typed so far, then exits with the code that end has.
enum class Ending { Close, InputEnds, MistypedLine, DisplayLost };

struct EndingCase {
  const char* name;
  Ending ending;
  int exit_code;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class EndDuringEntryTest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(EndDuringEntryTest, KeepsTheRecordWithTheLettersTyped) {
  const EndingCase& c = GetParam();
  GamePlayer player = RecordSetter(1);
  const std::string typed = "text ann\nkey Backspace\n";
  const std::string last = c.ending == Ending::Close          ? "close\n"
                           : c.ending == Ending::MistypedLine ? "bogus\n"
                                                              : "";
  player.Answer(kKeyboardPrompt, {typed + last});
  HeadlessRun* running = nullptr;
  HeadlessRun::Responder responder = [&](const std::vector<TraceLine>& trace) {
    std::optional<std::string> answer = player(trace);
    if (!answer && c.ending == Ending::DisplayLost) {
      // As the window host does when the X connection breaks: the end is
      // taken where the program stands, and the process exits with its code.
      throw ProgramExit{running->machine().EndWhereItStands()};
    }
    return answer;
  };
  HeadlessRun run(responder);
  running = &run;
  LowRecords().Write(run.directory());
  EXPECT_EQ(run.Run(), c.exit_code) << run.errors();

  EXPECT_TRUE(toolkit::TextsAmong(run.trace(), {kAgain}).empty());
  RecordImage saved;
  ASSERT_TRUE(saved.Read(run.directory())) << run.errors();
  EXPECT_EQ(saved.best[0], 1);
  EXPECT_EQ(saved.high[0], 100u);
  EXPECT_EQ(saved.champion[0], "AN");
  EXPECT_EQ(saved.champion[1], "OLD") << "the other levels as they were";
}

INSTANTIATE_TEST_SUITE_P(Endings, EndDuringEntryTest,
                         ::testing::Values(EndingCase{"Close", Ending::Close, 0},
                                           EndingCase{"InputEnds", Ending::InputEnds, 0},
                                           EndingCase{"MistypedLine", Ending::MistypedLine, 2},
                                           EndingCase{"DisplayLost", Ending::DisplayLost, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo
