#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/display.h"
#include "platform/fake_host.h"
#include "platform/machine.h"

namespace tarvo::testing {

// The palette indices of a rectangle of the picture the player sees, row by row.
inline std::vector<std::uint8_t> Region(const Display& d, int x1, int y1, int x2, int y2) {
  const std::uint8_t* pixels = d.PagePixels(d.GetVisualPage());
  std::vector<std::uint8_t> out;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) out.push_back(pixels[y * d.Width() + x]);
  }
  return out;
}

// The same rectangle of a fresh screen filled with the panel colour 11 and
// showing `text` at (x, y) in the 8x8 font and `colour`.
inline std::vector<std::uint8_t> PanelShowing(int x1, int y1, int x2, int y2, int x, int y,
                                              std::string_view text, int colour) {
  FakeHost host;
  Machine fresh(host, MachineConfig{});
  Display& d = fresh.display;
  int driver = kEgaDriver, mode = 0;
  d.InitGraph(driver, mode, "");
  d.SetFillStyle(kSolidFill, 11);
  d.Bar(x1, y1, x2, y2);
  d.SetColor(colour);
  d.OutTextXY(x, y, text);
  return Region(d, x1, y1, x2, y2);
}

}  // namespace tarvo::testing
