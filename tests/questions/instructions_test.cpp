#include "questions/instructions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "support/drawn_text.h"
#include "support/game_player.h"
#include "support/moments.h"
#include "support/picture_region.h"
#include "support/record_image.h"

namespace tarvo {
namespace {

using toolkit::DrawnText;
using toolkit::DrawnTexts;
using toolkit::HeadlessRun;
using toolkit::Moment;
using toolkit::Stepper;
using toolkit::TraceLine;

MachineConfig Config(int mouse_buttons = 0) {
  MachineConfig config;
  config.seed = 5;
  config.mouse_buttons = mouse_buttons;
  return config;
}

// A line the program should draw in the 8x8 font.
struct Line {
  int x, y, colour;
  std::string text;
};

const std::vector<Line>& PageOne() {
  static const std::vector<Line> lines = [] {
    const std::vector<std::string> texts = {
        "  This game is based on the electronic game TARVO. The ",
        "  object of the game is quite simple.  Four colored    ",
        "  squares are on the screen.  The computer will ran-   ",
        "  domly choose a square to blink and beep.  Now it is  ",
        "  your turn.  You must select the same colored square  ",
        "  by pressing the key assigned to that square.  Each   ",
        "  time you get it right, the computer will repeat the  ",
        "  set of colored squares and add one more square. You  ",
        "  must enter the same sequence but each time a new     ",
        "  square is added, it becomes more difficult to remem- ",
        "  ber the sequence.  If you miss a square during play, ",
        "  the game is over and you can play again.  However,   ",
        "  depending at which level you're playing, you might  ",
        "  get the chance to repeat the sequence if you have    ",
        "  reached particular sequence counts.  Level two will  ",
        "  not repeat a color back to back, and level three is  ",
        "  like level one except much faster. The keys for play ",
        "  are         on the keypad unless changed previously. ",
        "  If a mouse is detected, use buttons for input. There ",
        "  is no time limit & this version has no definite end. ",
    };
    std::vector<Line> out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const int y = 11 + 9 * static_cast<int>(i);
      out.push_back({190, y, 1, texts[i]});
      if (y == 164) {
        out.push_back({190, y, 4, "      7 8 4 5                                          "});
      }
    }
    return out;
  }();
  return lines;
}

const std::vector<Line>& PageTwo() {
  static const std::vector<Line> lines = [] {
    const std::vector<std::pair<int, std::string>> texts = {
        {1, "  If using a mouse, click on the left button to select "},
        {1, "  colored square, click the middle button for options, "},
        {1, "  and click the right button to quit.  If you have a   "},
        {1, "  two-button mouse, click the right for all options.   "},
        {1, "  Numlock key will activate for keypad use.  When you  "},
        {1, "  reach the highest sequence count, you can enter your "},
        {1, "  name or initials, upto ten characters.  If using the "},
        {1, "  keyboard, press the backspace key to erase any wrong "},
        {1, "  characters.  If playing with a mouse, use the left   "},
        {1, "  and right buttons to change characters, backspace or "},
        {1, "  to okay them, and use the middle button to enter it. "},
        {1, "  If you are using a two-button mouse, the left button "},
        {1, "  changes the option, and the right button selects it. "},
        {1, "  The highest sequence, score and name will always be  "},
        {1, "  saved as well as keyboard settings for playing later."},
        {4, "  Keyboard options:  B=Boss, M=Mouse, S=Sound, Q=Quit  "},
        {2, "  3-button mouse: Left=Select Color Block, Right=Quit, "},
        {2, "   Mid/Lt=Sound On/Off, Mid/Mid=Boss, Mid/Rt=Keyboard  "},
        {5, "  2-button mouse:  Left=same above,  Rt/Lft/Lft=Sound, "},
        {5, "   Rt/Lft/Rt=Keyboard,  Rt/Rt/Lft=Quit,  Rt/Rt/Rt=Boss "},
    };
    const std::string wipe = " " + std::string(54, '\xDB');
    std::vector<Line> out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const int y = 11 + 9 * static_cast<int>(i);
      out.push_back({190, y, 15, wipe});
      out.push_back({190, y, texts[i].first, texts[i].second});
    }
    return out;
  }();
  return lines;
}

// A traced text as it was drawn: "\u00XX" is the character XX.
std::string Unescaped(const std::string& traced) {
  std::string out;
  for (std::size_t i = 0; i < traced.size(); ++i) {
    if (traced.compare(i, 4, "\\u00") == 0 && i + 6 <= traced.size()) {
      out += static_cast<char>(std::stoi(traced.substr(i + 4, 2), nullptr, 16));
      i += 5;
    } else {
      out += traced[i];
    }
  }
  return out;
}

// The texts in the 8x8 font drawn between two lines of the trace.
std::vector<Line> TextsBetween(const std::vector<TraceLine>& trace, std::size_t from,
                               std::size_t to) {
  std::vector<Line> out;
  for (const DrawnText& t : DrawnTexts(trace)) {
    if (t.line > from && t.line < to && t.font == 0) {
      out.push_back({t.x, t.y, t.colour, Unescaped(t.text)});
    }
  }
  return out;
}

bool operator==(const Line& a, const Line& b) {
  return a.x == b.x && a.y == b.y && a.colour == b.colour && a.text == b.text;
}

void PrintTo(const Line& l, std::ostream* os) {
  *os << "(" << l.x << "," << l.y << ") colour " << l.colour << " \"" << l.text << "\"";
}

// The window's inside as it should look: the fill, then the lines in order.
std::vector<std::uint8_t> Expected(int x1, int y1, int x2, int y2, int fill,
                                   const std::vector<Line>& lines) {
  toolkit::FreshScreen fresh;
  Display& d = fresh.display;
  d.SetFillStyle(kSolidFill, fill);
  d.Bar(x1, y1, x2, y2);
  for (const Line& l : lines) {
    d.SetColor(l.colour);
    d.OutTextXY(l.x, l.y, l.text);
  }
  return toolkit::Region(d, x1, y1, x2, y2);
}

std::vector<std::uint8_t> RegionOf(const Moment& m, int x1, int y1, int x2, int y2) {
  std::vector<std::uint8_t> out;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) out.push_back(m.page[y * 640 + x]);
  }
  return out;
}

std::size_t FindText(const std::vector<TraceLine>& trace, const std::string& text) {
  for (const DrawnText& t : DrawnTexts(trace)) {
    if (t.text == text) return t.line;
  }
  return trace.size();
}

// ---------------------------------------------------------------- the question

struct AnswerCase {
  const char* name;
  std::vector<std::string> keys;  // after "[Y] Instructions [N]" is shown
  bool shown;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class InstructionsAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(InstructionsAnswerTest, OnlyYesOrNoInEitherCaseAnswer) {
  const AnswerCase& c = GetParam();
  std::deque<std::string> commands = {"key y"};
  for (const std::string& k : c.keys) commands.push_back(k);
  Stepper steps(commands);
  HeadlessRun run(steps.Responder(), Config());
  steps.Watch(run);
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<TraceLine>& trace = run.trace();
  const std::size_t question = FindText(trace, "[Y] Instructions [N]");
  ASSERT_LT(question, trace.size());
  const std::vector<DrawnText> texts = DrawnTexts(trace);
  const auto drawn = std::find_if(texts.begin(), texts.end(), [](const DrawnText& t) {
    return t.text == "[Y] Instructions [N]";
  });
  EXPECT_EQ(std::vector<int>({drawn->x, drawn->y, drawn->font, drawn->size, drawn->colour}),
            std::vector<int>({22, 181, 2, 5, 14}));
  // Every key but the last was read and ignored: the question still waited.
  std::size_t reads = 0;
  for (std::size_t i = question; i < trace.size(); ++i) {
    if (trace[i].event.rfind("read ", 0) == 0) ++reads;
    if (trace[i].event.rfind("text ", 0) == 0 && i > question) break;
  }
  EXPECT_EQ(reads, c.keys.size());
  EXPECT_EQ(FindText(trace, "Press Enter When Done") < trace.size(), c.shown);
  EXPECT_EQ(FindText(trace, "Play Level [1] [2] [3]") < trace.size(), !c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, InstructionsAnswerTest,
    ::testing::Values(AnswerCase{"LowerY", {"key y"}, true},
                      AnswerCase{"UpperY", {"key Shift+y"}, true},
                      AnswerCase{"LowerN", {"key n"}, false},
                      AnswerCase{
                          "OthersIgnoredThenY", {"key x", "key 1", "key Enter", "key y"}, true},
                      AnswerCase{"OthersIgnoredThenN", {"key Space", "key Esc", "key n"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the pages

TEST(Instructions, BothPagesStandAtTheirPlacesInTheirColoursOnTheWhiteWindow) {
  Stepper steps({"key y", "key y", "key Enter", "key Enter"});
  HeadlessRun run(steps.Responder(), Config());
  steps.Watch(run);
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<TraceLine>& trace = run.trace();
  const std::vector<Moment>& m = steps.moments();
  ASSERT_EQ(m.size(), 4u);
  const Moment& page1 = m[2];
  const Moment& page2 = m[3];
  EXPECT_EQ(TextsBetween(trace, m[1].line, page1.line), PageOne());
  EXPECT_EQ(TextsBetween(trace, page1.line, page2.line), PageTwo());

  // Inside the yellow frame and its doubled sides: white, and only the
  // page's own letters; page 2 keeps no pixel of page 1.
  EXPECT_EQ(RegionOf(page1, 191, 3, 633, 196), Expected(191, 3, 633, 196, 15, PageOne()));
  EXPECT_EQ(RegionOf(page2, 191, 3, 633, 196), Expected(191, 3, 633, 196, 15, PageTwo()));
  for (const Moment* page : {&page1, &page2}) {
    for (int y = 2; y <= 197; ++y) {
      for (int x : {189, 190, 634, 635}) ASSERT_EQ(page->page[y * 640 + x], 14) << x << "," << y;
    }
    for (int x = 189; x <= 635; ++x) {
      ASSERT_EQ(page->page[2 * 640 + x], 14) << x;
      ASSERT_EQ(page->page[197 * 640 + x], 14) << x;
    }
  }
}

TEST(Instructions, ShowTheKeys7845WhateverKeysAreAssigned) {
  Stepper steps({"key y", "key y", "key Enter"});
  HeadlessRun run(steps.Responder(), Config());
  toolkit::RecordImage record;
  record.keys = "QWAS";
  record.Write(run.directory());
  steps.Watch(run);
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<Moment>& m = steps.moments();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(RegionOf(m[2], 191, 3, 633, 196), Expected(191, 3, 633, 196, 15, PageOne()));
  ASSERT_TRUE(record.Read(run.directory()));
  EXPECT_EQ(record.keys, "QWAS") << "the run played with the other keys";
}

TEST(Instructions, TheBoardComesBackAndThePromptLineIsEmpty) {
  // The same run with and without the instructions reaches the level question
  // with the same picture.
  Stepper with({"key y", "key y", "key Enter", "key Enter", "key 1"});
  HeadlessRun shown(with.Responder(), Config());
  with.Watch(shown);
  ASSERT_EQ(shown.Run(), 0) << shown.errors();
  Stepper without({"key y", "key n", "key 1"});
  HeadlessRun skipped(without.Responder(), Config());
  without.Watch(skipped);
  ASSERT_EQ(skipped.Run(), 0) << skipped.errors();
  ASSERT_EQ(with.moments().size(), 5u);
  ASSERT_EQ(without.moments().size(), 3u);
  EXPECT_EQ(with.moments()[4].page, without.moments()[2].page);
  EXPECT_EQ(with.moments()[4].palette, without.moments()[2].palette);
}

// Which commands turn a page, by the input device.
struct PagingCase {
  const char* name;
  int buttons;  // 0: keyboard play
  std::vector<std::string> ignored;
  std::string turn;
};

void PrintTo(const PagingCase& c, std::ostream* os) { *os << c.name; }

class PagingTest : public ::testing::TestWithParam<PagingCase> {};

TEST_P(PagingTest, OnlyItsOwnInputTurnsThePage) {
  const PagingCase& c = GetParam();
  std::deque<std::string> commands = {"key y"};
  if (c.buttons != 0) commands.push_back("mouse release left");  // the mouse is used
  commands.push_back(c.buttons != 0 ? "mouse release left" : "key y");
  for (int page = 0; page < 2; ++page) {
    for (const std::string& i : c.ignored) commands.push_back(i);
    commands.push_back(c.turn);
  }
  Stepper steps(commands);
  HeadlessRun run(steps.Responder(), Config(c.buttons));
  steps.Watch(run);
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<TraceLine>& trace = run.trace();
  const std::string first_page = PageOne().front().text;
  const std::string second_page = PageTwo()[1].text;
  const std::vector<Moment>& m = steps.moments();
  // While the ignored inputs are given, page 1 (then page 2) stays: nothing is drawn.
  const std::size_t start = c.buttons != 0 ? 3 : 2;
  ASSERT_EQ(m.size(), start + 2 * (c.ignored.size() + 1));
  for (int page = 0; page < 2; ++page) {
    const std::size_t from = start + page * (c.ignored.size() + 1);
    for (std::size_t k = 0; k < c.ignored.size(); ++k) {
      EXPECT_EQ(m[from + k + 1].page, m[from].page) << c.ignored[k] << " on page " << page + 1;
    }
  }
  EXPECT_LT(FindText(trace, second_page), trace.size());
  // The last turn closed the window: the level question follows.
  EXPECT_GT(FindText(trace, "Play Level [1] [2] [3]"), FindText(trace, second_page));
  const std::string prompt = c.buttons != 0 ? "Click Any Button" : "Press Enter When Done";
  EXPECT_LT(FindText(trace, prompt), FindText(trace, first_page));
  const std::vector<DrawnText> texts = DrawnTexts(trace);
  const auto drawn = std::find_if(texts.begin(), texts.end(),
                                  [&prompt](const DrawnText& t) { return t.text == prompt; });
  ASSERT_NE(drawn, texts.end());
  EXPECT_EQ(std::vector<int>({drawn->x, drawn->y, drawn->font, drawn->size, drawn->colour}),
            std::vector<int>({c.buttons != 0 ? 35 : 11, 181, 2, 5, 14}));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PagingTest,
    ::testing::Values(
        PagingCase{"KeyboardEnter", 0, {"key y", "key Space", "key Esc"}, "key Enter"},
        PagingCase{
            "TwoButtonsLeft", 2, {"key Enter", "mouse release middle"}, "mouse release left"},
        PagingCase{
            "TwoButtonsRight", 2, {"key Enter", "mouse move 300 100"}, "mouse release right"},
        PagingCase{"ThreeButtonsMiddle",
                   3,
                   {"key Enter", "mouse release left+right"},
                   "mouse release middle"},
        PagingCase{"ThreeButtonsRight", 3, {"key Enter"}, "mouse release right"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo
