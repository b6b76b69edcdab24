#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvo {

class MouseDriver;

// The driver's pointer moves over 640 by 200 positions in every video mode.
inline constexpr int kDriverWidth = 640;
inline constexpr int kDriverHeight = 200;

// Where the picture lies, in the units of the host's pointer positions: a
// window's drawable pixels, or a page's CSS pixels; beside it lie the bars
// of the letterbox.
struct PictureArea {
  double x = 0, y = 0, w = 0, h = 0;
};

struct DriverPoint {
  int x = 0, y = 0;
  bool over = false;  // on the picture, not on a bar or outside the window
  friend bool operator==(const DriverPoint&, const DriverPoint&) = default;
};

struct HostPoint {
  double x = 0, y = 0;
  friend bool operator==(const HostPoint&, const HostPoint&) = default;
};

// The driver position under a host pointer position: beside the picture, the
// nearest one on its edge. Nothing while the picture has no size, or for a
// figure that is no number.
std::optional<DriverPoint> DriverPointAt(HostPoint at, const PictureArea& area);
// The middle of a driver position, in the host's units: where a host puts
// its own pointer to match the driver's.
HostPoint HostPointAt(int x, int y, const PictureArea& area);

// A button as the driver takes it: the bit MouseDriver::HostPress takes, the
// condition bit MouseDriver::HostRelease takes.
struct DriverButton {
  std::uint16_t press = 0;
  std::uint16_t release = 0;
  friend bool operator==(const DriverButton&, const DriverButton&) = default;
};

// One table serves every host, found by the host's own name for a button.
// SDL (as X) counts 1 left, 2 middle, 3 right; the browser's
// MouseEvent.button 0 left, 1 middle, 2 right; the headless script names them.
std::optional<DriverButton> DriverButtonOfNumber(int number);
std::optional<DriverButton> DriverButtonOfBrowser(int button);
std::optional<DriverButton> DriverButtonNamed(std::string_view name);

// What a host's pointer did, given to the driver: true when the driver's
// pointer moved; true when a driver was there to take the button.
bool MoveDriverPointer(MouseDriver& mouse, const DriverPoint& at);
bool PressDriverButton(MouseDriver& mouse, std::optional<DriverButton> button, bool down);

}  // namespace tarvo
