#pragma once

#include <optional>

namespace tarvo {

// A rectangle of the screen, in screen points.
struct Area {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Area&) const = default;
};

// What the window manager draws around the window: its title bar and borders.
struct Frame {
  int top = 0, left = 0, bottom = 0, right = 0;
};

// Where the window opens, its inside: the remembered size (the largest
// multiple of 640x480 that fits when there is none), made smaller in the same
// shape where it and its frame would not fit the usable area of the screen
// (without the panels), and centred there, its frame never off that area.
Area FirstPlace(Area usable, std::optional<int> width, std::optional<int> height, Frame frame = {});

}  // namespace tarvo
