#include "hosts/window/screen_speech.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"
#include "support/fake_host.h"

namespace tarvo {
namespace {

using Lines = std::vector<std::string>;

// A text in the 8x8 font at (x, y), on the screen or in a window.
ShownText At(int x, int y, std::string text, int layer = 0) {
  const int width = static_cast<int>(text.size()) * 8;
  return {x, y, x + width - 1, y + 7, std::move(text), 14, layer};
}

// The question on the prompt line, as the game writes it (a larger font).
ShownText Prompt(std::string text) {
  return {16, 181, 16 + static_cast<int>(text.size()) * 7, 193, std::move(text), 14, 0};
}

std::vector<ShownText> Panel(std::string score, std::string sequence) {
  return {At(17, 3, "T A R V O"),    At(10, 55, "Highest Sequence"),
          At(147, 55, "#"),          At(158, 55, "7"),
          At(10, 65, "High Score:"), At(101, 65, "2800"),
          At(10, 75, "scored by:"),  At(94, 75, "TARVO"),
          At(37, 97, "Score:"),      At(88, 97, std::move(score)),
          At(37, 107, "Sequence #"), At(120, 107, std::move(sequence))};
}

const Lines kPanelLines = {"T A R V O",        "Highest Sequence # 7",
                           "High Score: 2800", "scored by: TARVO",
                           "Score: 0",         "Sequence # 0"};

std::vector<ShownText> With(std::vector<ShownText> texts, const std::vector<ShownText>& more) {
  texts.insert(texts.end(), more.begin(), more.end());
  return texts;
}

TEST(ScreenSpeechTest, AQuestionInAWindowIsSaidAtOnceAndOnce) {
  ScreenSpeech speech;
  const std::vector<ShownText> sound = {At(269, 96, "Sound [Y/N] ?", 1)};
  EXPECT_EQ(speech.Look(sound, true), (SpeechTurn{true, {"Sound [Y/N] ?"}}));
  EXPECT_EQ(speech.Look(sound, true), SpeechTurn{});
}

TEST(ScreenSpeechTest, ANewScreenIsReadWholeAfterItsQuestion) {
  ScreenSpeech speech;
  speech.Look({At(269, 96, "Sound [Y/N] ?", 1)}, true);
  Lines said = {"[Y] Instructions [N]"};
  said.insert(said.end(), kPanelLines.begin(), kPanelLines.end());
  EXPECT_EQ(speech.Look(With(Panel("0", "0"), {Prompt("[Y] Instructions [N]")}), true),
            (SpeechTurn{true, said}));
}

TEST(ScreenSpeechTest, AWindowOverTheScreenIsReadWithoutTheScreenUnderIt) {
  ScreenSpeech speech;
  speech.Look(With(Panel("0", "0"), {Prompt("[Y] Instructions [N]")}), true);
  // More lines than the screen under it has: read with it, the window would
  // make it all new.
  std::vector<ShownText> page;
  Lines said = {"Press Enter When Done"};
  for (int line = 0; line < 8; ++line) {
    said.push_back("Line " + std::to_string(line) + " of the page.");
    page.push_back(At(190, 11 + 9 * line, "  " + said.back() + "  ", 1));
  }
  EXPECT_EQ(speech.Look(With(With(page, Panel("0", "0")), {Prompt("Press Enter When Done")}), true),
            (SpeechTurn{true, said}));
  // The window closes: the screen under it is as it was, only the question is new.
  EXPECT_EQ(speech.Look(With(Panel("0", "0"), {Prompt("Play Level [1] [2] [3]")}), true),
            (SpeechTurn{true, {"Play Level [1] [2] [3]"}}));
}

TEST(ScreenSpeechTest, OnlyThePanelsChangedLinesAreSaidWithoutStoppingAnything) {
  ScreenSpeech speech;
  speech.Look(With(Panel("0", "0"), {Prompt("S=Sound  Q=Quit")}), true);
  EXPECT_EQ(speech.Look(With(Panel("300", "2"), {Prompt("S=Sound  Q=Quit")}), true),
            (SpeechTurn{false, {"Score: 300", "Sequence # 2"}}));
  // A number drawn anew that is longer is the whole line again, not typing.
  EXPECT_EQ(speech.Look(With(Panel("3000", "20"), {Prompt("S=Sound  Q=Quit")}), true),
            (SpeechTurn{false, {"Score: 3000", "Sequence # 20"}}));
}

TEST(ScreenSpeechTest, LettersTypedAreSaidAloneAndTheNameWholeWhenItsCursorGoes) {
  ScreenSpeech speech;
  std::vector<ShownText> panel = {At(10, 75, "scored by:"), At(37, 97, "Score:"),
                                  At(88, 97, "3600")};
  speech.Look(With(panel, {At(94, 75, "_"), Prompt("Enter name / initials")}), true);
  EXPECT_EQ(
      speech.Look(With(panel, {At(94, 75, "A"), At(102, 75, "_"), Prompt("Enter name / initials")}),
                  true),
      (SpeechTurn{false, {"A"}}));
  panel.push_back(At(94, 75, "A"));
  EXPECT_EQ(
      speech.Look(
          With(panel, {At(102, 75, "N"), At(110, 75, "_"), Prompt("Enter name / initials")}), true),
      (SpeechTurn{false, {"N"}}));
  panel.push_back(At(102, 75, "N"));
  EXPECT_EQ(speech.Look(With(panel, {Prompt("[Y] Play Again [N]")}), true),
            (SpeechTurn{true, {"[Y] Play Again [N]", "scored by: AN"}}));
}

TEST(ScreenSpeechTest, DrawingsAndEmptyQuestionsAreNotSaid) {
  ScreenSpeech speech;
  speech.Look(With(Panel("0", "0"), {Prompt("S=Sound  Q=Quit")}), true);
  EXPECT_EQ(speech.Look(With(Panel("0", "0"), {At(300, 100, "\xDA\xC4\xBF"), Prompt("")}), true),
            SpeechTurn{});
}

TEST(ScreenSpeechTest, TheConsoleIsReadWholeThenWhatIsTypedOnIt) {
  toolkit::FakeHost host;
  Machine machine(host, {});
  machine.console.TextMode();
  machine.console.WriteLn("Type EXIT to return...");
  machine.console.Write("C:\\>");
  ScreenSpeech speech;
  speech.Look(With(Panel("0", "0"), {Prompt("S=Sound  Q=Quit")}), true);
  EXPECT_EQ(speech.Look(ConsoleTexts(machine.console), false),
            (SpeechTurn{true, {"Type EXIT to return...", "C:\\>"}}));
  machine.console.Write("E");
  EXPECT_EQ(speech.Look(ConsoleTexts(machine.console), false), (SpeechTurn{false, {"E"}}));
  machine.console.WriteLn();
  machine.console.WriteLn("Bad command or file name");
  machine.console.Write("C:\\>");
  EXPECT_EQ(speech.Look(ConsoleTexts(machine.console), false),
            (SpeechTurn{false, {"Bad command or file name", "C:\\>"}}));
}

TEST(ScreenSpeechTest, TheCodePageIsSaidInUtf8) {
  EXPECT_EQ(SpokenText("caf\x82 \x9C\xDB"), "caf\xC3\xA9 \xC2\xA3\xE2\x96\x88");
  EXPECT_EQ(SpokenText("a\x01z"), "a z");
  ScreenSpeech speech;
  EXPECT_EQ(speech.Look({At(100, 50, "Caf\x82", 1)}, true), (SpeechTurn{true, {"Caf\xC3\xA9"}}));
}

}  // namespace
}  // namespace tarvo
