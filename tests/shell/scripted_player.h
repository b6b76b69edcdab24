#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/drawn_text.h"
#include "support/headless_run.h"

namespace tarvo::testing {

// Plays the program as a person would: looks at the question on the screen
// (the last one drawn) and answers it. Questions it has no answer for end the
// input, which is the player closing the window.
class ScriptedPlayer {
 public:
  ScriptedPlayer() {
    answers_ = {
        {"Sound [Y/N] ?", "key y"},          {"[Y] Instructions [N]", "key n"},
        {"Play Level [1] [2] [3]", "key 1"}, {"[Y] Redefine Keys [N]", "key n"},
        {"[Y] Reset Keys [N]", "key n"},     {"Press Enter To Begin", "key Enter"},
        {"[Y] Play Again [N]", "key n"},     {"Please Read Window ", "key Enter"},
    };
  }

  // The commands that answer a question (several lines allowed); "" removes it.
  void Answer(const std::string& question, const std::string& commands) {
    answers_[question] = commands;
  }
  // During a game: press a wrong key at the first square of the first round.
  void MissFirstSquare() { miss_ = true; }

  std::optional<std::string> operator()(const std::vector<TraceLine>& trace) {
    if (++calls_ > 500) return std::nullopt;  // a question that never ends
    for (std::size_t i = trace.size(); i-- > 0;) {
      const std::optional<DrawnText> t = ParseDrawnText(trace[i], i);
      if (!t) continue;
      if (miss_ && IsPlayPrompt(t->text)) return Once(i, MissKey(trace, i));
      const auto answer = answers_.find(t->text);
      if (answer == answers_.end()) continue;
      if (answer->second.empty()) return std::nullopt;
      return Once(i, answer->second);
    }
    return std::nullopt;
  }

 private:
  static bool IsPlayPrompt(const std::string& text) {
    return text == "S=Sound  Q=Quit" || text == "S=Snd M=Mouse Q=Quit";
  }
  // A question is answered once; asked again, the player gives up.
  std::optional<std::string> Once(std::size_t line, const std::string& commands) {
    if (answered_.count(line)) return std::nullopt;
    answered_[line] = true;
    return commands;
  }
  // The default keys 7 8 5 4 stand for the colours 1 4 2 3.
  static std::string MissKey(const std::vector<TraceLine>& trace, std::size_t from) {
    for (std::size_t i = from; i < trace.size(); ++i) {
      if (trace[i].event.rfind("palette ", 0) == 0 && trace[i].event.size() == 12 &&
          trace[i].event.substr(9) == " 15") {
        const char lit = trace[i].event[8];
        // Press the key of the next colour round: never the lit one.
        const std::map<char, std::string> wrong = {
            {'1', "key 5"}, {'2', "key 4"}, {'3', "key 8"}, {'4', "key 7"}};
        return wrong.at(lit);
      }
    }
    return "key 7";
  }

  std::map<std::string, std::string> answers_;
  std::map<std::size_t, bool> answered_;
  bool miss_ = false;
  int calls_ = 0;
};

}  // namespace tarvo::testing
