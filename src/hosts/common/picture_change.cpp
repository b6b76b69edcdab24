#include "hosts/common/picture_change.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tarvo {

namespace {

// Eight bytes at a time: the page's C library compares byte by byte.
bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return false;
  }
  for (; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

PixelRect Union(const PixelRect& a, const PixelRect& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  const int x0 = std::min(a.x, b.x);
  const int y0 = std::min(a.y, b.y);
  return {x0, y0, std::max(a.x + a.w, b.x + b.w) - x0, std::max(a.y + a.h, b.y + b.h) - y0};
}

PixelRect ChangedRect(const RgbImage& before, const RgbImage& after) {
  if (before.width != after.width || before.height != after.height) {
    return {0, 0, after.width, after.height};
  }
  const std::size_t stride = static_cast<std::size_t>(after.width) * 3;
  int x0 = after.width, x1 = 0, y0 = after.height, y1 = 0;
  for (int y = 0; y < after.height; ++y) {
    const std::uint8_t* a = &before.rgb[static_cast<std::size_t>(y) * stride];
    const std::uint8_t* b = &after.rgb[static_cast<std::size_t>(y) * stride];
    // Most rows are as they were: compared whole, then narrowed from both ends.
    if (SameBytes(a, b, stride)) continue;
    y0 = std::min(y0, y);
    y1 = y + 1;
    int left = 0;
    while (SameBytes(a + left * 3, b + left * 3, 3)) ++left;
    int right = after.width;
    while (SameBytes(a + (right - 1) * 3, b + (right - 1) * 3, 3)) --right;
    x0 = std::min(x0, left);
    x1 = std::max(x1, right);
  }
  if (y1 == 0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace tarvo
