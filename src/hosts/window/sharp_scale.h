#pragma once

#include <cstdint>
#include <vector>

#include "hosts/common/picture_change.h"
#include "platform/picture.h"

namespace tarvo {

// Scales a picture as if it were first enlarged to whole multiples of its
// pixels (each source row the same number of rows, sharp) and the result
// then smoothly resized to width x height; done in one pass. Writes 32-bit
// pixels with 8 bits a channel, red in bits 16-23 (0x00RRGGBB) or in bits
// 0-7 (0x00BBGGRR), pitch bytes apart row by row.
class SharpScaler {
 public:
  enum class Order { kXrgb, kXbgr };

  // The pixels of the width x height result that the source pixels in
  // source reach: a result pixel blends two neighbouring source pixels.
  PixelRect Reach(const RgbImage& image, int width, int height, const PixelRect& source);
  // Writes only the result's pixels within target, out being its pixel (0, 0).
  void Scale(const RgbImage& image, int width, int height, std::uint32_t* out, int pitch,
             const PixelRect& target, Order order = Order::kXrgb);
  void Scale(const RgbImage& image, int width, int height, std::uint32_t* out, int pitch,
             Order order = Order::kXrgb) {
    Scale(image, width, height, out, pitch, {0, 0, width, height}, order);
  }

 private:
  struct Tap {
    int a = 0, b = 0;  // source pixels
    int w = 0;         // weight of b in 1/256
  };
  static std::vector<Tap> Taps(int source, int target);
  void Fit(const RgbImage& image, int width, int height);
  // Source row y scaled across, for the result's columns x0..x1-1.
  const std::uint32_t* Across(const RgbImage& image, int y, int x0, int x1, Order order);

  int source_w_ = -1, source_h_ = -1, width_ = -1, height_ = -1;
  std::vector<Tap> columns_, rows_;
  // The last two source rows scaled across, for the rows below them.
  std::vector<std::uint32_t> across_[2];
  int across_row_[2] = {-1, -1};
};

}  // namespace tarvo
