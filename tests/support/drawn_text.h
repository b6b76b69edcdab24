/*
 * Turns the trace's text lines back into values that tests can compare, one line at a time or for
 * a whole trace in drawing order, passing over every other event.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/headless_run.h"

namespace tarvo::toolkit {

// A text the program drew, from a trace line `text X Y FONT SIZE COLOUR "TEXT"`.
struct DrawnText {
  int x = 0, y = 0, font = 0, size = 0, colour = 0;
  std::string text;
  std::int64_t time_ms = 0;
  std::size_t line = 0;  // index in the trace
};

inline std::optional<DrawnText> ParseDrawnText(const TraceLine& line, std::size_t index = 0) {
  if (line.event.rfind("text ", 0) != 0) return std::nullopt;
  DrawnText t;
  std::istringstream in(line.event.substr(5));
  in >> t.x >> t.y >> t.font >> t.size >> t.colour;
  // Taking the first and the last quote keeps quotes inside the text: "a"b" gives a"b.
  const std::size_t open = line.event.find('"');
  const std::size_t close = line.event.rfind('"');
  // Rejects a missing number or a lone quote, where both searches find the same position; an empty
  // text "" passes.
  if (!in || open == std::string::npos || close <= open) return std::nullopt;
  t.text = line.event.substr(open + 1, close - open - 1);
  t.time_ms = line.time_ms;
  t.line = index;
  return t;
}

inline std::vector<DrawnText> DrawnTexts(const std::vector<TraceLine>& trace) {
  std::vector<DrawnText> texts;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    if (auto t = ParseDrawnText(trace[i], i)) texts.push_back(*t);
  }
  return texts;
}

}  // namespace tarvo::toolkit
