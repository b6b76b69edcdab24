#pragma once

#include "platform/picture.h"

namespace tarvo {

// Pixels x..x+w-1 of rows y..y+h-1.
struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Empty() const { return w <= 0 || h <= 0; }
  bool operator==(const PixelRect&) const = default;
};

// The smallest rectangle holding both.
PixelRect Union(const PixelRect& a, const PixelRect& b);

// The smallest rectangle holding every pixel in which the two pictures
// differ; the whole of after when their sizes differ.
PixelRect ChangedRect(const RgbImage& before, const RgbImage& after);

}  // namespace tarvo
