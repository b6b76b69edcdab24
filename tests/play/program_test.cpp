#include "play/program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "platform/fonts.h"
#include "support/game_player.h"
#include "support/headless_run.h"
#include "support/record_image.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using toolkit::DrawnText;
using toolkit::DrawnTexts;
using toolkit::GamePlayer;
using toolkit::HeadlessRun;
using toolkit::TraceLine;
using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 640, kHeight = 200;

MachineConfig Config(Adapter adapter = Adapter::Vga, int mouse_buttons = 0,
                     std::optional<std::uint32_t> seed = 1) {
  MachineConfig config;
  config.adapter = adapter;
  config.mouse_buttons = mouse_buttons;
  config.seed = seed;
  return config;
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t Find(const std::vector<TraceLine>& trace, const std::string& event,
                 std::size_t from = 0) {
  for (std::size_t i = from; i < trace.size(); ++i) {
    if (trace[i].event == event) return i;
  }
  return std::string::npos;
}

std::size_t Count(const std::vector<TraceLine>& trace, const std::string& prefix) {
  return static_cast<std::size_t>(
      std::count_if(trace.begin(), trace.end(),
                    [&](const TraceLine& l) { return l.event.rfind(prefix, 0) == 0; }));
}

// The 56 bytes of a record file with the program's defaults.
Bytes DefaultRecord() { return toolkit::RecordImage{}.Image(); }

// ---------------------------------------------------------------- display check

struct AdapterCase {
  const char* name;
  Adapter adapter;
  int exit_code;
  std::vector<std::string> events;  // in this order
  bool plays;
};

void PrintTo(const AdapterCase& c, std::ostream* os) { *os << c.name; }

class DisplayCheckTest : public ::testing::TestWithParam<AdapterCase> {};

TEST_P(DisplayCheckTest, TakesTheBranchOfTheDetectedDisplay) {
  const AdapterCase& c = GetParam();
  HeadlessRun run("key a\n", Config(c.adapter));
  EXPECT_EQ(run.Run(), c.exit_code);
  const std::vector<TraceLine> trace = run.trace();
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.front().event, "break off");
  std::size_t at = 0;
  for (const std::string& event : c.events) {
    at = Find(trace, event, at);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << event << "\n"
                                     << run.trace_text();
  }
  if (c.plays) {
    EXPECT_NE(Find(trace, "kbstate 20"), std::string::npos);
    // The key answered nothing useful, so the sound question still waited at the end.
    EXPECT_EQ(Find(trace, "page 1"), std::string::npos);
  } else {
    // Refused or failed: the keyboard state is untouched and no record file appears.
    EXPECT_EQ(Count(trace, "kbstate"), 0u);
    EXPECT_EQ(Count(trace, "read"), 0u) << "the key stays for the system";
    EXPECT_TRUE(toolkit::DirectoryNames(run.directory()).empty());
    // The graphics mode stays; none of the shut-down steps run.
    for (const char* step : {"closegraph", "textmode", "break on", "clrscr"}) {
      EXPECT_EQ(Count(trace, step), 0u) << step;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, DisplayCheckTest,
    ::testing::Values(
        AdapterCase{"vga",
                    Adapter::Vga,
                    0,
                    {"graphics 9 2 0", "graphics 4 0 0", "rgb 6 0 0 0", "kbstate 20",
                     R"(text 269 96 0 1 14 "Sound [Y/N] ?")"},
                    true},
        AdapterCase{"ega",
                    Adapter::Ega,
                    0,
                    {"graphics 3 1 0", "graphics 4 0 0", "rgb 6 0 0 0", "kbstate 20",
                     R"(text 269 96 0 1 14 "Sound [Y/N] ?")"},
                    true},
        AdapterCase{"cga",
                    Adapter::Cga,
                    0,
                    {"graphics 1 4 0",
                     R"(text 110 90 0 1 1 "EGA or better is required for this program to run.")",
                     R"(text 110 98 0 1 1 "         Press any key to return to dos.          ")",
                     "wait keypressed"},
                    false},
        AdapterCase{"ega64",
                    Adapter::Ega64,
                    0,
                    {"graphics 4 1 0",
                     R"(text 20 190 0 1 3 "This program must run on a 640x200 resolution")",
                     R"(text 20 198 0 1 3 "       Press any key to return to dos.       ")",
                     "wait keypressed"},
                    false},
        AdapterCase{"hercules",
                    Adapter::Hercules,
                    0,
                    {"graphics 7 0 0",
                     R"(text 20 190 0 1 1 "This program must run on a 640x200 resolution")",
                     R"(text 20 198 0 1 1 "       Press any key to return to dos.       ")",
                     "wait keypressed"},
                    false},
        AdapterCase{"none",
                    Adapter::None,
                    1,
                    {R"(console "Graphics error:Graphics hardware not detected\n")"},
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayCheck, RefusalLeavesTheKeyWaitingAndClearsTheScreen) {
  HeadlessRun run("key a\n", Config(Adapter::Cga));
  EXPECT_EQ(run.Run(), 0);
  EXPECT_TRUE(run.machine().keyboard.KeyPressed());
  const std::uint8_t* page = run.machine().display.PagePixels(0);
  EXPECT_TRUE(std::all_of(page, page + kWidth * kHeight, [](std::uint8_t p) { return p == 0; }));
}

TEST(DisplayCheck, FailedOpenWritesTheErrorOnTheTerminal) {
  HeadlessRun run("", Config(Adapter::None));
  EXPECT_EQ(run.Run(), 1);
  const std::vector<TraceLine> trace = run.trace();
  EXPECT_EQ(Count(trace, "console"), 1u);
  EXPECT_EQ(Count(trace, "wait"), 0u);
  EXPECT_EQ(Count(trace, "mouse-reset"), 0u);
}

// ---------------------------------------------------------------- sound question

int Pixel(Machine& m, int x, int y) { return m.display.PagePixels(0)[y * kWidth + x]; }

TEST(SoundQuestion, IsABrownBoxWithAYellowFrameOnTheEmptyScreen) {
  HeadlessRun run("", Config());
  run.Run();
  Machine& m = run.machine();
  // The frame, its doubled sides at window x 1 and 119, the brown inside.
  for (int x = 260; x <= 380; ++x) {
    EXPECT_EQ(Pixel(m, x, 91), 14) << x;
    EXPECT_EQ(Pixel(m, x, 107), 14) << x;
  }
  for (int y = 91; y <= 107; ++y) {
    for (int x : {260, 261, 379, 380}) {
      EXPECT_EQ(Pixel(m, x, y), 14) << x << "," << y;
    }
  }
  int text_pixels = 0;
  for (int y = 92; y <= 106; ++y) {
    for (int x = 262; x <= 378; ++x) {
      const int p = Pixel(m, x, y);
      const bool in_text = x >= 269 && x < 269 + 13 * 8 && y >= 96 && y < 104;
      if (in_text) {
        ASSERT_TRUE(p == 6 || p == 14) << x << "," << y;
        text_pixels += p == 14;
      } else {
        ASSERT_EQ(p, 6) << x << "," << y;
      }
    }
  }
  EXPECT_GT(text_pixels, 100);
  // Nothing else is drawn yet; palette entry 0 shows the brown of entry 6.
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (x < 260 || x > 380 || y < 91 || y > 107) {
        ASSERT_EQ(Pixel(m, x, y), 0) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(m.display.GetPaletteEntry(0), m.display.GetPaletteEntry(6));
  EXPECT_EQ(Count(run.trace(), "page"), 0u);
}

struct SoundAnswer {
  const char* name;
  const char* key;
  bool sound;
};

void PrintTo(const SoundAnswer& c, std::ostream* os) { *os << c.name; }

class SoundAnswerTest : public ::testing::TestWithParam<SoundAnswer> {};

TEST_P(SoundAnswerTest, OnlyYesOrNoCloseTheQuestion) {
  // Keys that must be ignored, F6 reading as 0 and then 40h.
  HeadlessRun run(std::string("key a\nkey 1\nkey Enter\nkey Esc\nkey F6\nkey Space\nkey ") +
                      GetParam().key + "\n",
                  Config());
  run.Run();
  const std::vector<TraceLine> trace = run.trace();
  const std::size_t page = Find(trace, "page 1");
  ASSERT_NE(page, std::string::npos) << run.trace_text();
  // The last key read before the board is the answer; every key before it was read too.
  std::size_t reads = 0;
  std::size_t last_read = 0;
  for (std::size_t i = 0; i < page; ++i) {
    if (trace[i].event.rfind("read ", 0) == 0) {
      ++reads;
      last_read = i;
    }
  }
  const bool extended = std::string(GetParam().key) == "Shift+F6";
  EXPECT_EQ(reads, 8u + extended);
  EXPECT_EQ(trace[page].time_ms, trace[last_read].time_ms + 500);
  EXPECT_EQ(Count(trace, "tone") > 0, GetParam().sound);
}

INSTANTIATE_TEST_SUITE_P(Answers, SoundAnswerTest,
                         ::testing::Values(SoundAnswer{"LowerY", "y", true},
                                           SoundAnswer{"UpperY", "Y", true},
                                           SoundAnswer{"LowerN", "n", false},
                                           SoundAnswer{"UpperN", "N", false},
                                           SoundAnswer{"ShiftF6", "Shift+F6", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the playing screen

// The screen as the drawing steps leave it, stroked texts aside.
class ExpectedScreen {
 public:
  ExpectedScreen() : pixels_(kWidth * kHeight, 0) {
    // Left column: brown frame, title box, bottom box, cyan frames, panel.
    Frame(2, 1, 182, 198, 6);
    Frame(3, 2, 181, 197, 6);
    Fill(180, 3, 180, 196, 6);
    Fill(4, 3, 4, 196, 6);
    Fill(5, 3, 179, 51, 6);
    Fill(5, 176, 179, 196, 6);
    Frame(6, 3, 178, 49, 11);
    Fill(7, 3, 7, 49, 11);
    Fill(177, 3, 177, 49, 11);
    Frame(6, 178, 178, 196, 11);
    Fill(7, 178, 7, 196, 11);
    Fill(177, 178, 177, 196, 11);
    Fill(5, 52, 179, 175, 11);
    // Panel labels and the start values, in the 8x8 font.
    Text(10, 55, "Highest Sequence");
    Text(147, 55, "#");
    Text(10, 65, "High Score:");
    Text(10, 75, "scored by:");
    Text(37, 97, "Score:");
    Text(37, 107, "Sequence #");
    Text(62, 125, "Level ");
    Text(20, 135, "1=Easier  2=Harder");
    Text(24, 145, "  3=Challenging   ");
    Text(158, 55, "0");
    Text(101, 65, "0");
    Text(88, 97, "0");
    Text(120, 107, "0");
    // Screen frame, divider, board frame and cross, squares.
    Frame(0, 0, 639, 199, 14);
    Fill(1, 0, 1, 199, 14);
    Fill(638, 0, 638, 199, 14);
    Fill(183, 0, 186, 199, 14);
    Frame(187, 1, 637, 198, 6);
    Frame(188, 2, 636, 197, 6);
    Fill(189, 1, 189, 198, 6);
    Fill(635, 1, 635, 198, 6);
    Fill(188, 99, 637, 100, 6);
    Fill(411, 1, 413, 198, 6);
    Fill(190, 3, 410, 98, 1);
    Fill(414, 3, 634, 98, 4);
    Fill(414, 101, 634, 196, 2);
    Fill(190, 101, 410, 196, 3);
  }
  int At(int x, int y) const { return pixels_[y * kWidth + x]; }

 private:
  void Fill(int x1, int y1, int x2, int y2, int c) {
    for (int y = y1; y <= y2; ++y) {
      for (int x = x1; x <= x2; ++x) pixels_[y * kWidth + x] = static_cast<std::uint8_t>(c);
    }
  }
  void Frame(int x1, int y1, int x2, int y2, int c) {
    Fill(x1, y1, x2, y1, c);
    Fill(x1, y2, x2, y2, c);
    Fill(x1, y1, x1, y2, c);
    Fill(x2, y1, x2, y2, c);
  }
  void Text(int x, int y, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const fonts::Glyph8& g = fonts::Glyph8x8(static_cast<std::uint8_t>(text[i]));
      for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 8; ++col) {
          if ((g[row] >> (7 - col)) & 1) pixels_[(y + row) * kWidth + x + 8 * int(i) + col] = 6;
        }
      }
    }
  }
  std::vector<std::uint8_t> pixels_;
};

struct Area {
  int x1, y1, x2, y2;
  bool Has(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

// Where the stroked texts and the first question may stand, and in which colour.
constexpr Area kTitleLines{8, 3, 176, 48};
constexpr Area kMaker{8, 148, 178, 174};
constexpr Area kPromptStrip{8, 179, 176, 195};

Bytes ReadDump(const std::filesystem::path& path) {
  const Bytes file = ReadFile(path);
  const std::string header = "P5\n640 200\n15\n";
  if (file.size() != header.size() + kWidth * kHeight) return {};
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(header.size()), file.end());
}

TEST(PlayingScreen, IsDrawnByItsCoordinatesAndColours) {
  HeadlessRun run("", Config());
  const std::filesystem::path dump = run.directory() / "screen.pgm";
  run.AddScript("key y\ndump " + dump.string() + "\n");
  run.Run();
  const Bytes screen = ReadDump(dump);
  ASSERT_EQ(screen.size(), std::size_t{kWidth * kHeight});
  const ExpectedScreen expected;
  int title = 0, maker = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int p = screen[y * kWidth + x];
      const int e = expected.At(x, y);
      if (kTitleLines.Has(x, y) && p == 14) {
        ++title;
      } else if (kMaker.Has(x, y) && p == 9 && e == 11) {
        ++maker;
      } else if (kPromptStrip.Has(x, y) && p == 14) {
        // the question that waits
      } else {
        ASSERT_EQ(p, e) << "pixel " << x << "," << y;
      }
    }
  }
  EXPECT_GT(title, 300) << "T A R V O / K E L S . . .";
  EXPECT_GT(maker, 50) << "Vendrill Software";

  const std::vector<DrawnText> texts = DrawnTexts(run.trace());
  auto drawn = [&](int x, int y, int font, int size, int colour, const std::string& text) {
    return std::any_of(texts.begin(), texts.end(), [&](const DrawnText& t) {
      return t.x == x && t.y == y && t.font == font && t.size == size && t.colour == colour &&
             t.text == text;
    });
  };
  EXPECT_TRUE(drawn(17, 3, 1, 3, 14, "T A R V O"));
  EXPECT_TRUE(drawn(25, 22, 1, 3, 14, "K E L S . . ."));
  EXPECT_TRUE(drawn(12, 153, 1, 1, 9, "Vendrill Software"));
  // Nothing after "scored by:" and "Level " until a level is chosen.
  EXPECT_FALSE(std::any_of(texts.begin(), texts.end(), [](const DrawnText& t) {
    return (t.x == 94 && t.y == 75) || (t.x == 110 && t.y == 125);
  }));
}

TEST(PlayingScreen, SoundQuestionComesFirstAndTheBoardAppearsAtOnce) {
  HeadlessRun run("key y\n", Config());
  run.Run();
  const std::vector<TraceLine> trace = run.trace();
  const std::size_t question = Find(trace, R"(text 269 96 0 1 14 "Sound [Y/N] ?")");
  const std::size_t hidden = Find(trace, "page 1");
  const std::size_t shown = Find(trace, "page 0");
  ASSERT_LT(question, hidden);
  ASSERT_LT(hidden, shown);
  // Every part of the screen is drawn while page 1 is shown, in no time.
  for (const DrawnText& t : DrawnTexts(trace)) {
    if (t.text == "T A R V O" || t.text == "Sequence #") {
      EXPECT_GT(t.line, hidden);
      EXPECT_LT(t.line, shown);
    }
  }
  EXPECT_EQ(trace[hidden].time_ms, trace[shown].time_ms);
  // Square 3 shows magenta; nothing else touches the square entries before the flourish.
  std::vector<std::string> palette;
  for (std::size_t i = hidden; i < shown; ++i) {
    if (trace[i].event.rfind("palette", 0) == 0) palette.push_back(trace[i].event);
  }
  EXPECT_EQ(palette, std::vector<std::string>{"palette 3 5"});
  Machine& m = run.machine();
  EXPECT_EQ(m.display.GetPaletteEntry(1), 1);
  EXPECT_EQ(m.display.GetPaletteEntry(2), 2);
  EXPECT_EQ(m.display.GetPaletteEntry(3), 5);
  EXPECT_EQ(m.display.GetPaletteEntry(4), 4);
}

// ---------------------------------------------------------------- flourish

struct Step {
  std::int64_t lit_ms;
  int square;
};

std::vector<Step> FlourishSteps(const std::vector<TraceLine>& trace, std::size_t from) {
  std::vector<Step> steps;
  for (std::size_t i = from; i < trace.size() && steps.size() < 24; ++i) {
    if (const int square = toolkit::LitSquare(trace[i].event)) {
      steps.push_back({trace[i].time_ms, square});
    }
  }
  return steps;
}

class FlourishTest : public ::testing::TestWithParam<bool> {};

TEST_P(FlourishTest, LightsTwelveClockwiseThenTwelveRandomInAbout3900Ms) {
  const bool sound = GetParam();
  HeadlessRun run(sound ? "key y\n" : "key n\n", Config(Adapter::Vga, 0, 11));
  run.Run();
  const std::vector<TraceLine> trace = run.trace();
  const std::size_t shown = Find(trace, "page 0");
  ASSERT_NE(shown, std::string::npos);
  const std::int64_t start = trace[shown].time_ms;
  const std::vector<Step> steps = FlourishSteps(trace, shown);
  ASSERT_EQ(steps.size(), 24u);

  const int clockwise[4] = {1, 4, 2, 3};
  std::int64_t t = start + 800;
  for (int j = 0; j < 24; ++j) {
    EXPECT_EQ(steps[j].lit_ms, t) << "step " << j + 1;
    if (j < 12) {
      EXPECT_EQ(steps[j].square, clockwise[j % 4]) << "step " << j + 1;
    }
    EXPECT_GE(steps[j].square, 1);
    EXPECT_LE(steps[j].square, 4);
    t += (j < 12 ? 75 : 50) + 65;
  }
  EXPECT_EQ(t - start, 3860);

  // Each square goes dark before its tone of 75 Hz times its number.
  std::vector<std::string> expected_after;
  std::size_t i = shown;
  for (int j = 0; j < 24; ++j) {
    const int k = steps[j].square;
    const int dark = k == 3 ? 5 : k;
    i = Find(trace, "palette " + std::to_string(k) + " 15", i);
    ASSERT_NE(i, std::string::npos);
    EXPECT_EQ(trace[i + 1].event, "palette " + std::to_string(k) + " " + std::to_string(dark));
    std::size_t next = i + 2;
    if (sound) {
      EXPECT_EQ(trace[next].event, "tone " + std::to_string(75 * k));
      EXPECT_EQ(trace[next].time_ms, trace[i + 1].time_ms);
      ++next;
    }
    EXPECT_EQ(trace[next].event, "silence");
    EXPECT_EQ(trace[next].time_ms, trace[i + 1].time_ms + 65);
    i = next;
  }
  EXPECT_EQ(trace[i].time_ms, start + 3860);
  EXPECT_EQ(Count(trace, "tone"), sound ? 24u : 0u);

  Machine& m = run.machine();
  EXPECT_EQ(m.display.GetPaletteEntry(1), 1);
  EXPECT_EQ(m.display.GetPaletteEntry(2), 2);
  EXPECT_EQ(m.display.GetPaletteEntry(3), 5);
  EXPECT_EQ(m.display.GetPaletteEntry(4), 4);
}

INSTANTIATE_TEST_SUITE_P(Sound, FlourishTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

TEST(Flourish, RandomHalfDependsOnTheSeed) {
  std::vector<std::vector<int>> halves;
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    HeadlessRun run("key y\n", Config(Adapter::Vga, 0, seed));
    run.Run();
    const std::vector<TraceLine> trace = run.trace();
    const std::vector<Step> steps = FlourishSteps(trace, Find(trace, "page 0"));
    ASSERT_EQ(steps.size(), 24u);
    std::vector<int> half;
    for (int j = 12; j < 24; ++j) half.push_back(steps[j].square);
    halves.push_back(half);
  }
  // Three seeds giving the same 12 draws out of 4^12 would mean the draws are not random.
  EXPECT_FALSE(halves[0] == halves[1] && halves[1] == halves[2]);
  // Every square can come up: a fair draw misses one in all 36 with odds of 4 * (3/4)^36.
  for (int square = 1; square <= 4; ++square) {
    EXPECT_TRUE(std::any_of(halves.begin(), halves.end(),
                            [&](const std::vector<int>& half) {
                              return std::find(half.begin(), half.end(), square) != half.end();
                            }))
        << "square " << square;
  }
}

// ---------------------------------------------------------------- ready prompts

struct EnterCase {
  const char* name;
  const char* final_key;
  int mouse_buttons;
  const char* play_prompt;
};

void PrintTo(const EnterCase& c, std::ostream* os) { *os << c.name; }

class PressEnterTest : public ::testing::TestWithParam<EnterCase> {};

TEST_P(PressEnterTest, OnlyEnterBeginsAndThePlayPromptStays) {
  const EnterCase& c = GetParam();
  GamePlayer player;
  player.Answer(
      "Press Enter To Begin",
      {std::string("key a\nkey Space\nkey Esc\nkey Shift+F6\nkey Ctrl+J\nkey ") + c.final_key});
  player.Answer("Using A Mouse To Play?", {"mouse release right"});
  player.Answer("S=Sound  Q=Quit", {});
  player.Answer("S=Snd M=Mouse Q=Quit", {});
  HeadlessRun run(std::ref(player), Config(Adapter::Vga, c.mouse_buttons));
  run.Run();
  const std::vector<TraceLine> trace = run.trace();
  const std::vector<DrawnText> texts = DrawnTexts(trace);
  const auto begin = std::find_if(texts.begin(), texts.end(), [](const DrawnText& t) {
    return t.text == "Press Enter To Begin";
  });
  ASSERT_NE(begin, texts.end()) << run.trace_text();
  EXPECT_EQ(begin->x, 16);
  EXPECT_EQ(begin->y, 181);
  EXPECT_EQ(begin->font, 2);
  EXPECT_EQ(begin->size, 5);
  EXPECT_EQ(begin->colour, 14);
  const auto prompt =
      std::find_if(begin, texts.end(), [&](const DrawnText& t) { return t.text == c.play_prompt; });
  ASSERT_NE(prompt, texts.end()) << run.trace_text();
  EXPECT_EQ(prompt->x, std::string(c.play_prompt) == "S=Sound  Q=Quit" ? 35 : 16);
  EXPECT_EQ(prompt->y, 181);
  EXPECT_EQ(prompt->colour, 14);
  // Six keys (one of them extended, read twice) before the prompt changes.
  std::size_t reads = 0;
  for (std::size_t i = begin->line; i < prompt->line; ++i) {
    reads += trace[i].event.rfind("read ", 0) == 0;
  }
  EXPECT_EQ(reads, 7u);
  EXPECT_NE(Find(trace, "read 13", begin->line), std::string::npos);
  // The line was cleared between the two: no other text on the strip in between.
  for (auto t = begin + 1; t != prompt; ++t) {
    EXPECT_NE(t->y, 181) << t->text;
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, PressEnterTest,
                         ::testing::Values(EnterCase{"Enter", "Enter", 0, "S=Sound  Q=Quit"},
                                           EnterCase{"CtrlM", "Ctrl+M", 0, "S=Sound  Q=Quit"},
                                           EnterCase{"EnterWithAMouse", "Enter", 2,
                                                     "S=Snd M=Mouse Q=Quit"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ClickCase {
  const char* name;
  int buttons;
  const char* release;
  const char* play_prompt;
  int x;
};

void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class ClickWhenReadyTest : public ::testing::TestWithParam<ClickCase> {};

TEST_P(ClickWhenReadyTest, AButtonBeginsKeysDoNot) {
  const ClickCase& c = GetParam();
  GamePlayer player;
  player.Answer("Using A Mouse To Play?", {"mouse release left"});
  player.Answer("[Y] Instructions [N]", {"mouse release right"});
  player.Answer("Play Level [1] [2] [3]", {"mouse release left"});
  player.Answer(" Play Level [1] [2/3] ", {"mouse release left"});
  player.Answer("Click When Ready", {std::string("key Enter\nkey y\nmouse release ") + c.release});
  player.Answer(c.play_prompt, {});
  HeadlessRun run(std::ref(player), Config(Adapter::Vga, c.buttons));
  run.Run();
  const std::vector<TraceLine> trace = run.trace();
  const std::vector<DrawnText> texts = DrawnTexts(trace);
  const auto click = std::find_if(texts.begin(), texts.end(),
                                  [](const DrawnText& t) { return t.text == "Click When Ready"; });
  ASSERT_NE(click, texts.end()) << run.trace_text();
  EXPECT_EQ(click->x, 31);
  EXPECT_EQ(click->y, 181);
  const auto prompt =
      std::find_if(click, texts.end(), [&](const DrawnText& t) { return t.text == c.play_prompt; });
  ASSERT_NE(prompt, texts.end()) << run.trace_text();
  EXPECT_EQ(prompt->x, c.x);
  EXPECT_EQ(prompt->y, 181);
  for (std::size_t i = click->line; i < prompt->line; ++i) {
    EXPECT_NE(trace[i].event.rfind("read", 0), 0u) << "the keyboard is not read";
  }
  // Then the pointer is held on the board.
  const std::size_t range = Find(trace, "range-x 190 634", prompt->line);
  ASSERT_NE(range, std::string::npos);
  // Before that the background is made brown again: entry 0 shows entry 6's default 20.
  EXPECT_LT(Find(trace, "palette 0 20", prompt->line), range);
  EXPECT_EQ(trace[range + 1].event, "range-y 3 196");
  EXPECT_EQ(trace[range + 2].event, "pointer-at 408 95");
}

INSTANTIATE_TEST_SUITE_P(
    Mice, ClickWhenReadyTest,
    ::testing::Values(ClickCase{"ThreeButtonsMiddle", 3, "middle", "[Play] [Options] [Quit]", 13},
                      ClickCase{"TwoButtonsRight", 2, "right", "   [Play]  [Options]   ", 8}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the end of a run

TEST(ShutDown, NormalEndSavesTheDefaultsAndRestoresTheMachine) {
  GamePlayer player;
  HeadlessRun run(std::ref(player), Config());
  EXPECT_EQ(run.Run(), 0);
  const std::vector<TraceLine> trace = run.trace();
  const std::size_t again = Find(trace, R"(text 29 181 2 5 14 "[Y] Play Again [N]")");
  ASSERT_NE(again, std::string::npos) << run.trace_text();
  std::size_t at = again;
  for (const char* event : {"mouse-reset 0 0", "closegraph", "textmode", "break on", "kbstate 00",
                            "clrscr", "exit 0"}) {
    at = Find(trace, event, at);
    ASSERT_NE(at, std::string::npos) << event << "\n" << run.trace_text();
  }
  Bytes expected = DefaultRecord();
  expected[50] = 1;  // the one game of level 1 in this run
  EXPECT_EQ(ReadFile(run.directory() / "tarvo1.hgh"), expected);
  EXPECT_EQ(toolkit::DirectoryNames(run.directory()), std::vector<std::string>{"tarvo1.hgh"});
}

TEST(ShutDown, GamesAreCountedFromZeroInEveryRun) {
  GamePlayer player;
  HeadlessRun run(std::ref(player), Config());
  Bytes stored = DefaultRecord();
  stored[7] = 9;  // level 2's best sequence and champion are kept
  stored[29] = 'A';
  stored[50] = 49;
  stored[52] = 39;
  stored[54] = 34;
  {
    std::ofstream out(run.directory() / "tarvo1.hgh", std::ios::binary);
    out.write(reinterpret_cast<const char*>(stored.data()), 56);
  }
  EXPECT_EQ(run.Run(), 0);
  Bytes expected = stored;
  expected[50] = 1;
  expected[52] = 0;
  expected[54] = 0;
  EXPECT_EQ(ReadFile(run.directory() / "tarvo1.hgh"), expected) << run.trace_text();
}

TEST(ShutDown, ClosingTheWindowAfterTheRecordsAreReadSavesThem) {
  HeadlessRun run("key y\n", Config());
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(ReadFile(run.directory() / "tarvo1.hgh"), DefaultRecord());
  const std::vector<TraceLine> trace = run.trace();
  ASSERT_GE(trace.size(), 2u);
  EXPECT_EQ(trace[trace.size() - 2].event, "mouse-reset 0 0");
  EXPECT_EQ(trace.back().event, "exit 0");
}

TEST(ShutDown, FailedSaveEndsWithTheErrorAndKeepsTheOldFile) {
  HeadlessRun run("key y\n", Config());
  Bytes old = DefaultRecord();
  old[5] = 33;  // a best sequence of 33 at level 1
  {
    std::ofstream out(run.directory() / "tarvo1.hgh", std::ios::binary);
    out.write(reinterpret_cast<const char*>(old.data()), 56);
  }
  const int code = run.Run([](Machine& m) {
    m.files.FailNext(FileOp::Write, kDosDiskWriteError);
    return RunProgram(m);
  });
  const std::string report = run.errors();
  EXPECT_EQ(code, 101);
  EXPECT_TRUE(report.ends_with("tarvo: the records were not saved; tarvo1.hgh is as it was\n"))
      << report;
  EXPECT_NE(report.find("tarvo1.hgh"), std::string::npos) << report;
  EXPECT_NE(report.find("101"), std::string::npos) << report;
  EXPECT_EQ(ReadFile(run.directory() / "tarvo1.hgh"), old);
  EXPECT_EQ(toolkit::DirectoryNames(run.directory()), std::vector<std::string>{"tarvo1.hgh"});
  // After the set-up's own reset, one more on the way out, before the exit.
  const std::vector<TraceLine> trace = run.trace();
  EXPECT_EQ(Count(trace, "mouse-reset"), 2u);
  ASSERT_GE(trace.size(), 2u);
  EXPECT_EQ(trace[trace.size() - 2].event, "mouse-reset 0 0");
  EXPECT_EQ(trace.back().event, "exit 101");
  // The rest of the shut-down is not done: the machine is left as the failure found it.
  for (const char* step : {"closegraph", "textmode", "break on", "kbstate 00", "clrscr"}) {
    EXPECT_EQ(Count(trace, step), 0u) << step;
  }
}

}  // namespace
}  // namespace tarvo
