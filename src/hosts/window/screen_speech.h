#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/screen_text.h"

namespace tarvo {

// What to say after one look at the screen.
struct SpeechTurn {
  bool interrupt = false;          // what is still being said is out of date: stop it first
  std::vector<std::string> lines;  // UTF-8, in the order to say them
  bool operator==(const SpeechTurn&) const = default;
};

// Chooses what a player who cannot see the screen hears as its texts change,
// so that the questions come at once and nothing floods them: the question
// whenever it changes (the prompt line's text), then what is new in a window
// open over the screen (the whole window when it is a new one: the sound
// question, the instructions, the notice), then what is new on the screen
// under it (the whole screen when it is a new one, else only its changed
// lines: a score, a record). A line that only grew at its end says only what
// was added (a letter typed), and the whole line once its cursor goes (the
// name entered). A new question, window or screen stops what is still being
// said.
class ScreenSpeech {
 public:
  // texts: the display's (Display::ShownTexts) in graphics, ConsoleTexts in text mode.
  SpeechTurn Look(const std::vector<ShownText>& texts, bool graphics);

 private:
  struct Part {
    std::vector<ShownText> texts;
    std::vector<std::string> lines;
    std::vector<ShownText> cursors;
  };
  static void Tell(Part& part, Part now, SpeechTurn& turn);

  std::string question_;
  Part window_;
  Part screen_;
};

// The console's characters, each a text in its 8x8 cell, so that a letter
// typed on a line is told apart from a line written anew.
std::vector<ShownText> ConsoleTexts(const Console& console);

// The PC's code page 437 as UTF-8 to be spoken: the control codes' pictures as blanks.
std::string SpokenText(std::string_view text);

}  // namespace tarvo
