#pragma once

#include <charconv>
#include <cstdint>
#include <limits>

#include "state/game_state.h"

namespace tarvo {

// The run time's text-to-number conversion: the whole text must be a decimal
// number in the type's range, else the result is 0; the error position goes
// to ValCode, which nobody reads.
template <typename Number>
Number Val(const Text& text) {
  std::int32_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  const bool ok = error == std::errc{} && end == last &&
                  value >= std::numeric_limits<Number>::min() &&
                  value <= std::numeric_limits<Number>::max();
  if (!ok) {
    G.ValCode = static_cast<std::int16_t>(end - text.data() + 1);
    return 0;
  }
  G.ValCode = 0;
  return static_cast<Number>(value);
}

}  // namespace tarvo
