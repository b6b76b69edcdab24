/*
 * Scale works across first, bringing each source row to the target width in scaled_rows_, then
 * mixes those rows down to the target height. Both directions take their source pixels and weights
 * from Taps, so the enlarged picture is never built. The tap tables are kept between calls and
 * made again when a size changes, while the pixels are computed anew each time. An empty picture
 * or target leaves out untouched.
 */
#include "hosts/window/sharp_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarvo {

namespace {

// Red and blue share one multiplication: the weights add up to 256, so blue's product is at most
// 0xFF00 and cannot reach red. Fractions are dropped: 0 and 255 with w 64 give 63.
std::uint32_t Blend(std::uint32_t a, std::uint32_t b, int w) {
  const std::uint32_t wa = static_cast<std::uint32_t>(256 - w);
  const std::uint32_t wb = static_cast<std::uint32_t>(w);
  const std::uint32_t rb = ((a & 0xFF00FFu) * wa + (b & 0xFF00FFu) * wb) >> 8 & 0xFF00FFu;
  const std::uint32_t g = ((a & 0x00FF00u) * wa + (b & 0x00FF00u) * wb) >> 8 & 0x00FF00u;
  return rb | g;
}

}  // namespace

std::vector<SharpScaler::Tap> SharpScaler::Taps(int source, int target) {
  // The whole multiple at or above the target, then linear to the target.
  const int k = std::max(1, (target + source - 1) / source);
  // For source 2 and target 3, k is 2 and big is 4; the middle target pixel falls at u 1.5,
  // between the two source pixels, and gets w 128, while the outer two stay pure.
  const double big = static_cast<double>(source) * k;
  std::vector<Tap> taps(static_cast<std::size_t>(target));
  for (int j = 0; j < target; ++j) {
    const double u = std::clamp((j + 0.5) * big / target - 0.5, 0.0, big - 1);
    const int i = static_cast<int>(std::floor(u));
    const int next = std::min(i + 1, static_cast<int>(big) - 1);
    Tap& t = taps[static_cast<std::size_t>(j)];
    t.a = i / k;
    t.b = next / k;
    t.w = t.a == t.b ? 0 : static_cast<int>(std::lround((u - i) * 256));
    // A fraction rounded up to 256 is all b, so it becomes a single tap and takes the copying
    // path.
    if (t.w == 256) t.a = t.b, t.w = 0;
  }
  return taps;
}

void SharpScaler::Scale(const RgbImage& image, int width, int height, std::uint32_t* out,
                        int pitch) {
  if (width <= 0 || height <= 0 || image.width <= 0 || image.height <= 0) return;
  if (image.width != source_w_ || image.height != source_h_ || width != width_ ||
      height != height_) {
    source_w_ = image.width;
    source_h_ = image.height;
    width_ = width;
    height_ = height;
    columns_ = Taps(source_w_, width_);
    rows_ = Taps(source_h_, height_);
    scaled_rows_.assign(static_cast<std::size_t>(source_h_) * width_, 0);
  }
  std::vector<std::uint32_t> source(static_cast<std::size_t>(source_w_));
  for (int y = 0; y < source_h_; ++y) {
    const std::uint8_t* p = &image.rgb[static_cast<std::size_t>(y) * source_w_ * 3];
    for (int x = 0; x < source_w_; ++x, p += 3) {
      source[static_cast<std::size_t>(x)] =
          static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
    }
    std::uint32_t* row = &scaled_rows_[static_cast<std::size_t>(y) * width_];
    for (int x = 0; x < width_; ++x) {
      const Tap& t = columns_[static_cast<std::size_t>(x)];
      const std::uint32_t a = source[static_cast<std::size_t>(t.a)];
      row[x] = t.w == 0 ? a : Blend(a, source[static_cast<std::size_t>(t.b)], t.w);
    }
  }
  auto* line = reinterpret_cast<std::uint8_t*>(out);
  // pitch counts bytes, so line steps as a byte pointer; padding after width_ pixels is not
  // written.
  for (int y = 0; y < height_; ++y, line += pitch) {
    auto* dst = reinterpret_cast<std::uint32_t*>(line);
    const Tap& t = rows_[static_cast<std::size_t>(y)];
    const std::uint32_t* a = &scaled_rows_[static_cast<std::size_t>(t.a) * width_];
    if (t.w == 0) {
      std::memcpy(dst, a, static_cast<std::size_t>(width_) * sizeof(std::uint32_t));
      continue;
    }
    const std::uint32_t* b = &scaled_rows_[static_cast<std::size_t>(t.b) * width_];
    for (int x = 0; x < width_; ++x) dst[x] = Blend(a[x], b[x], t.w);
  }
}

}  // namespace tarvo
