#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/display.h"
#include "platform/machine.h"
#include "support/fake_host.h"

namespace tarvo::toolkit {

// A machine of its own with the screen in graphics mode, to draw on it what
// the game's picture should show.
struct FreshScreen {
  FreshScreen() {
    int driver = kEgaDriver, mode = 0;
    display.InitGraph(driver, mode, "");
  }
  FakeHost host;
  Machine machine{host, MachineConfig{}};
  Display& display = machine.display;
};

// Every colour on every row, each pixel unlike its neighbours, so that any
// pixel drawn or restored wrong shows.
inline void DrawAllColours(Display& d, int shift = 0) {
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 640; ++x) d.PutPixel(x, y, (x * 7 + y * 3 + shift) % 16);
  }
}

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
  FreshScreen fresh;
  Display& d = fresh.display;
  d.SetFillStyle(kSolidFill, 11);
  d.Bar(x1, y1, x2, y2);
  d.SetColor(colour);
  d.OutTextXY(x, y, text);
  return Region(d, x1, y1, x2, y2);
}

}  // namespace tarvo::toolkit
