// The text that stands on the game's own screens, as the headless host's
// `screen` command gives it to a screen reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "support/headless_run.h"

namespace tarvo {
namespace {

using toolkit::HeadlessRun;
using Lines = std::vector<std::string>;

// The lines of the last `screen` command of the run, unescaped.
Lines ShownAtTheEnd(const std::vector<toolkit::TraceLine>& trace) {
  Lines lines;
  bool previous_shown = false;
  for (const toolkit::TraceLine& line : trace) {
    const bool shown = line.event.rfind("shown \"", 0) == 0;
    if (shown && !previous_shown) lines.clear();
    if (shown) {
      std::string text;
      const std::string quoted = line.event.substr(7, line.event.size() - 8);
      for (std::size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
        text += quoted[i];
      }
      lines.push_back(text);
    }
    previous_shown = shown;
  }
  return lines;
}

struct ScreenCase {
  const char* name;
  std::string script;  // ends with "screen"
  Lines first;         // the lines the screen starts with, in order
  Lines present;       // further lines it holds
  Lines absent;        // lines it must not hold
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class GameScreenTextTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(GameScreenTextTest, HoldsWhatThePictureShows) {
  const ScreenCase& c = GetParam();
  MachineConfig config;
  config.seed = 1;
  HeadlessRun run(c.script, config);
  run.Run();
  const Lines shown = ShownAtTheEnd(run.trace());
  ASSERT_GE(shown.size(), c.first.size()) << ::testing::PrintToString(shown);
  EXPECT_EQ(Lines(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(c.first.size())),
            c.first);
  for (const std::string& line : c.present) {
    EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end())
        << line << " in " << ::testing::PrintToString(shown);
  }
  for (const std::string& line : c.absent) {
    EXPECT_EQ(std::find(shown.begin(), shown.end(), line), shown.end())
        << line << " in " << ::testing::PrintToString(shown);
  }
}

const Lines kPanel = {"T A R V O", "K E L S . . .", "Score: 0", "Sequence # 0",
                      "Vendrill Software"};

INSTANTIATE_TEST_SUITE_P(
    Screens, GameScreenTextTest,
    ::testing::Values(
        ScreenCase{"TheFirstQuestion", "screen\n", {"Sound [Y/N] ?"}, {}, {"T A R V O"}},
        ScreenCase{"TheTitleWithTheNextQuestion",
                   "key y\nscreen\n",
                   {"T A R V O", "K E L S . . .", "Highest Sequence # 0"},
                   {"[Y] Instructions [N]", "Score: 0", "Vendrill Software"},
                   {"Sound [Y/N] ?"}},
        ScreenCase{"AQuestionReplacesAnother",
                   "key y\nkey n\nscreen\n",
                   {},
                   {"Play Level [1] [2] [3]"},
                   {"[Y] Instructions [N]"}},
        ScreenCase{"APanelValueErasedAndRewritten",
                   "key y\nkey n\nkey 1\nscreen\n",
                   {},
                   {"Highest Sequence # 7", "High Score: 2800", "scored by: TARVO", "Level 1"},
                   {"Highest Sequence # 0", "High Score: 0", "scored by:"}},
        // A window's texts are read first; when it closes they go and those under it return.
        ScreenCase{"TheInstructions",
                   "key y\nkey y\nscreen\n",
                   {"This game is based on the electronic game TARVO. The",
                    "object of the game is quite simple.  Four colored"},
                   kPanel,
                   {"[Y] Instructions [N]"}},
        ScreenCase{
            "TheInstructionsClosed",
            "key y\nkey y\nkey Enter\nkey Enter\nscreen\n",
            {"T A R V O"},
            {"Play Level [1] [2] [3]", "Score: 0"},
            {"This game is based on the electronic game TARVO. The", "Press Enter When Done"}},
        ScreenCase{"TheBossScreen",
                   "key y\nkey n\nkey 1\nkey n\nkey Enter\nkey b\nscreen\n",
                   {"Type EXIT to return...", "C:\\>"},
                   {},
                   {"T A R V O"}},
        ScreenCase{"BackFromTheBossScreen",
                   "key y\nkey n\nkey 1\nkey n\nkey Enter\nkey b\ntext exit\nkey Enter\nscreen\n",
                   {"T A R V O"},
                   {"Highest Sequence # 7", "S=Sound  Q=Quit"},
                   {"Type EXIT to return...", "C:\\>"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo
