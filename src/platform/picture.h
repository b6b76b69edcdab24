#pragma once

#include <cstdint>
#include <vector>

#include "platform/display.h"

namespace tarvo {

class Machine;

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width*height pixels, 3 bytes each, rows top first
};

// The picture as a person sees it now: in graphics mode the visual page with
// the mouse pointer over it while the driver shows it, in text mode the
// console's cells in the 8x16 font with the cursor (unless it is in the off
// half of its blink). Never touches the pages.
RgbImage RenderPicture(const Machine& machine, bool cursor_on = true);

// The colour a text-mode attribute colour 0..15 shows: the standard EGA colours.
Rgb TextColourRgb(int index);

}  // namespace tarvo
