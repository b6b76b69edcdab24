#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "media/mouse.h"
#include "media/window_stack.h"
#include "platform/machine.h"
#include "questions/instructions.h"
#include "screen/prompt_line.h"
#include "state/game_state.h"
#include "support/drawn_text.h"
#include "support/fake_host.h"
#include "support/game_player.h"
#include "support/picture_region.h"
#include "support/record_image.h"

namespace tarvo {
namespace {

using toolkit::DrawnText;
using toolkit::GamePlayer;
using toolkit::HeadlessRun;
using toolkit::RecordImage;
using toolkit::TraceLine;
using Bytes = std::vector<std::uint8_t>;

// The notice shown over a picture where every pixel differs from its
// neighbours, with the prompt line cleared as the game leaves it.
class BoardWindowTest : public ::testing::Test {
 protected:
  explicit BoardWindowTest(int mouse_buttons = 0)
      : machine_(host_, Config(mouse_buttons)), bind_(machine_) {
    ResetGameState();
    int driver = kEgaDriver, mode = 0;
    display().InitGraph(driver, mode, "");
    InitWindowStack();
    toolkit::DrawAllColours(display());
    ClearPromptLine();
    G.SoundOn = true;
  }

  static MachineConfig Config(int mouse_buttons) {
    MachineConfig config;
    config.mouse_buttons = mouse_buttons;
    return config;
  }
  Display& display() { return machine_.display; }
  Bytes Page() const {
    const std::uint8_t* p = machine_.display.PagePixels(0);
    return Bytes(p, p + 640 * 200);
  }
  // At the notice's wait: what it shows, then this key typed.
  void TypeAtTheWait(char key) {
    host_.inputs.push_back([this, key] {
      shown_ = Page();
      shown_trace_ = host_.trace.size();
      machine_.keyboard.Push(*TranslateChar(key, {}));
    });
  }
  std::vector<DrawnText> Texts(std::size_t to) const {
    std::vector<DrawnText> out;
    for (std::size_t i = 0; i < to; ++i) {
      if (auto t = toolkit::ParseDrawnText({0, host_.trace[i]}, i)) out.push_back(*t);
    }
    return out;
  }

  toolkit::FakeHost host_;
  Machine machine_;
  BindMachine bind_;
  Bytes shown_;
  std::size_t shown_trace_ = 0;
};

TEST_F(BoardWindowTest, DoubleYellowBorderOnBrownInTheOrderGiven) {
  TypeAtTheWait('x');
  ShowNotice();
  ASSERT_FALSE(shown_.empty());
  auto at = [&](int rx, int ry) { return shown_[(19 + ry) * 640 + 250 + rx]; };
  // Across a row below the text: frame and line, gap, the inner edge, fill ... and mirrored.
  const std::vector<std::pair<int, int>> row = {
      {0, 14},  {1, 14},   {2, 6},    {3, 6},   {4, 14},  {5, 14},   {6, 6},   {160, 6},
      {317, 6}, {318, 14}, {319, 14}, {320, 6}, {321, 6}, {322, 14}, {323, 14}};
  for (const auto& [x, colour] : row) EXPECT_EQ(at(x, 80), colour) << "x " << x;
  // Down a column: one pixel of yellow, brown, yellow at the top and the bottom.
  const std::vector<std::pair<int, int>> column = {{0, 14},  {1, 6},    {2, 14},  {3, 6},
                                                   {157, 6}, {158, 14}, {159, 6}, {160, 14}};
  for (const auto& [y, colour] : column) EXPECT_EQ(at(160, y), colour) << "y " << y;
  // The corners of the inner edge close; the gap runs round.
  EXPECT_EQ(at(4, 2), 14);
  EXPECT_EQ(at(319, 158), 14);
  EXPECT_EQ(at(2, 1), 6);
  EXPECT_EQ(at(321, 159), 6);
  EXPECT_EQ(at(1, 1), 14);
  EXPECT_EQ(at(1, 159), 14);
}

TEST_F(BoardWindowTest, SeventeenRowsInTwoColumnsAndFourColours) {
  TypeAtTheWait('x');
  ShowNotice();
  std::vector<DrawnText> window;
  for (const DrawnText& t : Texts(shown_trace_)) {
    if (t.font == 0) window.push_back(t);
  }
  ASSERT_EQ(window.size(), 13u + 4u + 3u + 1u);
  EXPECT_EQ(window[0].text, "You must be enjoying this game so far!");
  for (std::size_t i = 0; i < 13; ++i) {
    EXPECT_EQ(window[i].x, 261);
    EXPECT_EQ(window[i].y, 23 + 9 * static_cast<int>(i));
    EXPECT_EQ(window[i].colour, 11);
    EXPECT_EQ(window[i].text.size(), i == 3 ? 37u : 38u) << window[i].text;
  }
  // Rows 14 to 17: the left column in yellow, its words before position 23
  // (26 on row 17), then the right column over the same rows.
  for (std::size_t k = 0; k < 4; ++k) {
    const DrawnText& left = window[13 + k];
    EXPECT_EQ(left.x, 261);
    EXPECT_EQ(left.y, 141 + 9 * static_cast<int>(k));
    EXPECT_EQ(left.colour, 14);
    ASSERT_EQ(left.text.size(), 38u);
    EXPECT_EQ(left.text.find_first_not_of(' ', k < 3 ? 23 : 26), std::string::npos) << left.text;
    EXPECT_NE(left.text[0], ' ');
  }
  // Where the records are kept, in words true for every host: the window's
  // and the headless one's data folder, the browser's storage.
  std::string left_words;
  for (std::size_t k = 0; k < 4; ++k) {
    const std::string& row = window[13 + k].text;
    left_words += row.substr(0, row.find_last_not_of(' ') + 1) + " ";
  }
  EXPECT_NE(left_words.find("tarvo1.hgh and kept for the next time you play."), std::string::npos)
      << left_words;
  for (std::size_t k = 0; k < 4; ++k) {
    const DrawnText& right = window[17 + k];
    const std::size_t from = k < 3 ? 24 : 27;
    EXPECT_EQ(right.x, 261);
    EXPECT_EQ(right.y, 141 + 9 * static_cast<int>(k));
    EXPECT_EQ(right.colour, k < 3 ? 2 : 4);
    ASSERT_EQ(right.text.size(), 38u);
    EXPECT_EQ(right.text.find_first_not_of(' '), from) << right.text;
  }
  // Inside the inner edge the brown shows only those letters.
  toolkit::FreshScreen fresh;
  Display& d = fresh.display;
  d.SetFillStyle(kSolidFill, 6);
  d.Bar(256, 22, 567, 176);
  for (const DrawnText& t : window) {
    d.SetColor(t.colour);
    d.OutTextXY(t.x, t.y, t.text);
  }
  Bytes inside;
  for (int y = 22; y <= 176; ++y) {
    for (int x = 256; x <= 567; ++x) inside.push_back(shown_[y * 640 + x]);
  }
  EXPECT_EQ(inside, toolkit::Region(d, 256, 22, 567, 176));
}

TEST_F(BoardWindowTest, AsksOnThePromptLineAndGivesTheBoardBack) {
  const Bytes before = Page();
  TypeAtTheWait('x');
  ShowNotice();
  const std::vector<DrawnText> texts = Texts(shown_trace_);
  ASSERT_FALSE(texts.empty());
  const DrawnText& prompt = texts.front();
  EXPECT_EQ(prompt.text, "Please Read Window ");
  EXPECT_EQ(std::vector<int>({prompt.x, prompt.y, prompt.font, prompt.size, prompt.colour}),
            std::vector<int>({23, 181, 2, 5, 14}));
  EXPECT_EQ(Page(), before) << "the board is back and the prompt line empty";
  EXPECT_EQ(display().GetTextSettings().font, kDefaultFont);
  EXPECT_EQ(display().GetTextSettings().size, 1);
}

TEST_F(BoardWindowTest, TheKeyThatClosesItStaysForTheNextKeyWait) {
  TypeAtTheWait('2');
  G.Reply = 'Q';
  ShowNotice();
  EXPECT_EQ(host_.waits, std::vector<WaitKind>{WaitKind::KeyPressed});
  EXPECT_EQ(G.Reply, 'Q') << "the keyboard wait leaves Reply alone";
  ASSERT_TRUE(machine_.keyboard.KeyPressed());
  EXPECT_EQ(machine_.keyboard.ReadKey(), '2');
}

TEST_F(BoardWindowTest, InstructionsGiveTheBoardBackWithAnEmptyPromptLine) {
  const Bytes before = Page();
  for (int page = 0; page < 2; ++page) {
    host_.inputs.push_back([this] { machine_.keyboard.Push(*ParseKeyName("Enter", 0)); });
  }
  ShowInstructions();
  EXPECT_EQ(host_.waits, (std::vector<WaitKind>{WaitKind::Key, WaitKind::Key}));
  EXPECT_EQ(Page(), before);
}

class NoticeSoundTest : public BoardWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NoticeSoundTest, ChirpsOnlyWithSoundOn) {
  G.SoundOn = GetParam();
  TypeAtTheWait('x');
  ShowNotice();
  const std::size_t tones = static_cast<std::size_t>(
      std::count_if(host_.trace.begin(), host_.trace.begin() + static_cast<long>(shown_trace_),
                    [](const std::string& e) { return e.rfind("tone ", 0) == 0; }));
  EXPECT_EQ(tones > 0, GetParam());
  EXPECT_EQ(std::count(host_.trace.begin(), host_.trace.end(), "silence"), GetParam() ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Sound, NoticeSoundTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

class MouseNoticeTest : public BoardWindowTest {
 protected:
  MouseNoticeTest() : BoardWindowTest(2) {
    SetUpMouse();
    G.MouseMode = true;
    ShowPointer(true);
  }
};

TEST_F(MouseNoticeTest, HidesThePointerAndClosesOnAButtonNotAKey) {
  host_.inputs.push_back([this] { machine_.keyboard.Push(*TranslateChar('y', {})); });
  host_.inputs.push_back([this] {
    shown_ = Page();
    EXPECT_FALSE(machine_.mouse.PointerVisible());
    machine_.mouse.HostRelease(kRightReleased);
  });
  ShowNotice();
  EXPECT_EQ(host_.waits, (std::vector<WaitKind>{WaitKind::Mouse, WaitKind::Mouse}));
  EXPECT_EQ(G.Reply, 13);
  EXPECT_FALSE(machine_.mouse.PointerVisible()) << "the next question shows it when it needs it";
  EXPECT_TRUE(machine_.keyboard.KeyPressed()) << "the key was not read";
}

// ---------------------------------------------------------------- in a run

struct MarkCase {
  int level;
  int mark;
};

void PrintTo(const MarkCase& c, std::ostream* os) {
  *os << "level " << c.level << ", mark " << c.mark;
}

class NoticeMarkTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(NoticeMarkTest, ComesAfterTheMarkOfGamesAtALevelAndTheCountStartsAgain) {
  const MarkCase& c = GetParam();
  GamePlayer player;
  const std::string level = "key " + std::to_string(c.level);
  player.Answer("Play Level [1] [2] [3]", {level});
  player.Answer("[Y] Play Again [N]", {"key y"});
  // Its key answers the level question; the run then ends there.
  player.Answer("Please Read Window ", {"key Enter"});
  RecordImage old;
  old.games[c.level - 1] = c.mark - 1;  // counts on disk do not carry over
  HeadlessRun run(toolkit::Playing(player), toolkit::Seeded(4));
  old.Write(run.directory());
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<std::string>& asked = player.asked();
  const auto notice = std::find(asked.begin(), asked.end(), "Please Read Window ");
  ASSERT_NE(notice, asked.end());
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "Please Read Window "), 1);
  EXPECT_EQ(std::count(asked.begin(), notice, "[Y] Play Again [N]"), c.mark);
  EXPECT_EQ(*(notice - 1), "[Y] Play Again [N]");
  RecordImage saved;
  ASSERT_TRUE(saved.Read(run.directory()));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(saved.games[k], 0) << "level " << k + 1;
}

INSTANTIATE_TEST_SUITE_P(Levels, NoticeMarkTest,
                         ::testing::Values(MarkCase{1, 50}, MarkCase{2, 40}, MarkCase{3, 35}),
                         [](const auto& info) {
                           return "Level" + std::to_string(info.param.level);
                         });

TEST(NoticeInARun, ItsKeyAnswersTheLevelQuestionThatFollows) {
  GamePlayer player;
  std::vector<std::string> again(50, "key y");
  again.push_back("key n");
  player.Answer("[Y] Play Again [N]", again);
  player.Answer("Please Read Window ", {"key 2"});
  HeadlessRun run(toolkit::Playing(player), toolkit::Seeded(4));
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<TraceLine>& trace = run.trace();
  std::size_t wait = trace.size();
  for (std::size_t i = 0; i < trace.size() && wait == trace.size(); ++i) {
    if (trace[i].event == "wait keypressed") wait = i;
  }
  ASSERT_LT(wait, trace.size());
  std::size_t read = wait;
  while (read < trace.size() && trace[read].event.rfind("read ", 0) != 0) {
    EXPECT_NE(trace[read].event, "wait key") << "the level question waited";
    ++read;
  }
  ASSERT_LT(read, trace.size());
  EXPECT_EQ(trace[read].event, "read 50");
  // The 51st game was played at level 2.
  RecordImage saved;
  ASSERT_TRUE(saved.Read(run.directory()));
  EXPECT_EQ(saved.games[0], 0);
  EXPECT_EQ(saved.games[1], 1);
  // Once after the 50th game, once at the end.
  EXPECT_EQ(std::count(player.asked().begin(), player.asked().end(), "Please Read Window "), 2);
}

}  // namespace
}  // namespace tarvo
