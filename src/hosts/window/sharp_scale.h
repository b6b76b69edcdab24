#pragma once

#include <cstdint>
#include <vector>

#include "platform/picture.h"

namespace tarvo {

// Scales a picture as if it were first enlarged to whole multiples of its
// pixels (each source row the same number of rows, sharp) and the result
// then smoothly resized to width x height; done in one pass. Writes 0x00RRGGBB
// pixels, pitch bytes apart row by row.
class SharpScaler {
 public:
  void Scale(const RgbImage& image, int width, int height, std::uint32_t* out, int pitch);

 private:
  struct Tap {
    int a = 0, b = 0;  // source pixels
    int w = 0;         // weight of b in 1/256
  };
  static std::vector<Tap> Taps(int source, int target);

  int source_w_ = -1, source_h_ = -1, width_ = -1, height_ = -1;
  std::vector<Tap> columns_, rows_;
  std::vector<std::uint32_t> scaled_rows_;  // every source row, scaled across
};

}  // namespace tarvo
