#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

// One line of the headless host's input, parsed; error says what is wrong
// with a mistyped line.
struct ScriptCommand {
  enum class Verb { Key, Break, Text, Move, Press, Release, Shot, Dump, Screen, Wait, Close };
  int line = 0;
  std::string error;
  std::optional<std::int64_t> after_ms;
  Verb verb = Verb::Close;
  std::string arg;  // key name, text or file
  int x = 0, y = 0;
  bool placed = false;  // a release at (x, y)
  std::uint16_t bits = 0;
};

// A line of input; nested: the command after an "after", which cannot hold
// another, nor a "wait".
ScriptCommand ParseCommand(std::string_view text, bool nested = false);

// s without blanks at either end.
std::string_view TrimBlanks(std::string_view s);

// Input quoted for a message: at most 80 bytes of it, escaped as the trace
// escapes texts, so that no line of input reaches a terminal raw.
std::string Quoted(std::string_view s);

}  // namespace tarvo
