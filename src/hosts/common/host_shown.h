#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace tarvo {

// What a host's presented picture shows; a new one is presented when it differs.
struct Shown {
  bool graphics = false;
  std::uint64_t display = 0;
  std::uint64_t console = 0;
  bool pointer = false;
  int pointer_x = 0;
  int pointer_y = 0;
  bool cursor_on = false;
  bool operator==(const Shown&) const = default;
};

// What the machine shows at real time real_us (the text cursor blinks by it).
Shown ShownNow(const Machine& machine, std::int64_t real_us);

// The text cursor blinks as a VGA card's does: 8 frames on, 8 off, at 70 Hz.
bool CursorOn(std::int64_t real_us);
// How long from real_us until the cursor next turns on or off.
int MsToNextBlink(std::int64_t real_us);

}  // namespace tarvo
