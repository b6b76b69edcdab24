#include "hosts/window/sharp_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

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

PixelRect Clipped(const PixelRect& r, int width, int height) {
  const int x0 = std::max(r.x, 0);
  const int y0 = std::max(r.y, 0);
  const int x1 = std::min(r.x + r.w, width);
  const int y1 = std::min(r.y + r.h, height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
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

void SharpScaler::Fit(const RgbImage& image, int width, int height) {
  if (image.width == source_w_ && image.height == source_h_ && width == width_ &&
      height == height_) {
    return;
  }
  source_w_ = image.width;
  source_h_ = image.height;
  width_ = width;
  height_ = height;
  columns_ = Taps(source_w_, width_);
  rows_ = Taps(source_h_, height_);
  for (std::vector<std::uint32_t>& row : across_) row.assign(static_cast<std::size_t>(width_), 0);
}

PixelRect SharpScaler::Reach(const RgbImage& image, int width, int height,
                             const PixelRect& source) {
  if (width <= 0 || height <= 0 || image.width <= 0 || image.height <= 0) return {};
  Fit(image, width, height);
  const PixelRect s = Clipped(source, image.width, image.height);
  if (s.Empty()) return {};
  // A tap reaches the result when either source pixel it reads lies in the span.
  const auto span = [](const std::vector<Tap>& taps, int from, int to) {
    int first = -1, last = -1;
    for (int j = 0; j < static_cast<int>(taps.size()); ++j) {
      const Tap& t = taps[static_cast<std::size_t>(j)];
      if ((t.a >= from && t.a < to) || (t.w > 0 && t.b >= from && t.b < to)) {
        if (first < 0) first = j;
        last = j;
      }
    }
    return std::pair{first, last + 1};
  };
  const auto [x0, x1] = span(columns_, s.x, s.x + s.w);
  const auto [y0, y1] = span(rows_, s.y, s.y + s.h);
  if (x0 < 0 || y0 < 0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

const std::uint32_t* SharpScaler::Across(const RgbImage& image, int y, int x0, int x1,
                                         Order order) {
  // The rows a result row blends are neighbours: one slot each for odd and even.
  const int slot = y & 1;
  std::uint32_t* row = across_[slot].data();
  if (across_row_[slot] == y) return row;
  across_row_[slot] = y;
  const std::uint8_t* line = &image.rgb[static_cast<std::size_t>(y) * source_w_ * 3];
  const auto pixel = [line, order](int x) {
    const std::uint8_t* p = line + static_cast<std::size_t>(x) * 3;
    const std::uint32_t r = p[0], g = p[1], b = p[2];
    return order == Order::kXrgb ? r << 16 | g << 8 | b : b << 16 | g << 8 | r;
  };
  for (int x = x0; x < x1; ++x) {
    const Tap& t = columns_[static_cast<std::size_t>(x)];
    row[x] = t.w == 0 ? pixel(t.a) : Blend(pixel(t.a), pixel(t.b), t.w);
  }
  return row;
}

void SharpScaler::Scale(const RgbImage& image, int width, int height, std::uint32_t* out, int pitch,
                        const PixelRect& target, Order order) {
  if (width <= 0 || height <= 0 || image.width <= 0 || image.height <= 0) return;
  Fit(image, width, height);
  const PixelRect r = Clipped(target, width, height);
  if (r.Empty()) return;
  across_row_[0] = across_row_[1] = -1;
  const int x0 = r.x, x1 = r.x + r.w;
  auto* line = reinterpret_cast<std::uint8_t*>(out) + static_cast<std::ptrdiff_t>(r.y) * pitch;
  for (int y = r.y; y < r.y + r.h; ++y, line += pitch) {
    std::uint32_t* dst = reinterpret_cast<std::uint32_t*>(line);
    const Tap& t = rows_[static_cast<std::size_t>(y)];
    const std::uint32_t* a = Across(image, t.a, x0, x1, order);
    if (t.w == 0) {
      std::memcpy(dst + x0, a + x0, static_cast<std::size_t>(r.w) * sizeof(std::uint32_t));
      continue;
    }
    const std::uint32_t* b = Across(image, t.b, x0, x1, order);
    for (int x = x0; x < x1; ++x) dst[x] = Blend(a[x], b[x], t.w);
  }
}

}  // namespace tarvo
