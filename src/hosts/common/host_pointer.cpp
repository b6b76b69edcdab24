#include "hosts/common/host_pointer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "platform/mouse_driver.h"

namespace tarvo {

namespace {

// Clamped before it is made an int, which a far position would overflow.
int Cell(double offset, double extent, int cells) {
  return static_cast<int>(std::clamp(std::floor(offset * cells / extent), 0.0, cells - 1.0));
}

struct NamedButton {
  std::string_view name;
  DriverButton bits;
};

// In the order SDL and the browser count them.
constexpr std::array<NamedButton, 3> kButtons = {{
    {"left", {1, kLeftReleased}},
    {"middle", {4, kMiddleReleased}},
    {"right", {2, kRightReleased}},
}};

}  // namespace

std::optional<DriverPoint> DriverPointAt(HostPoint at, const PictureArea& area) {
  const double px = at.x - area.x;
  const double py = at.y - area.y;
  // The page's figures are the browser's: any of them may be NaN.
  if (!(area.w > 0 && area.h > 0) || std::isnan(px) || std::isnan(py)) return std::nullopt;
  const bool over = px >= 0 && py >= 0 && px < area.w && py < area.h;
  return DriverPoint{Cell(px, area.w, kDriverWidth), Cell(py, area.h, kDriverHeight), over};
}

HostPoint HostPointAt(int x, int y, const PictureArea& area) {
  return {area.x + (x + 0.5) * area.w / kDriverWidth, area.y + (y + 0.5) * area.h / kDriverHeight};
}

std::optional<DriverButton> DriverButtonOfNumber(int number) {
  if (number < 1 || number > static_cast<int>(kButtons.size())) return std::nullopt;
  return kButtons[static_cast<std::size_t>(number) - 1].bits;
}

std::optional<DriverButton> DriverButtonOfBrowser(int button) {
  if (button < 0 || button >= static_cast<int>(kButtons.size())) return std::nullopt;
  return kButtons[static_cast<std::size_t>(button)].bits;
}

std::optional<DriverButton> DriverButtonNamed(std::string_view name) {
  for (const NamedButton& b : kButtons) {
    if (b.name == name) return b.bits;
  }
  return std::nullopt;
}

bool MoveDriverPointer(MouseDriver& mouse, const DriverPoint& at) {
  if (!mouse.Installed()) return false;
  const int old_x = mouse.X();
  const int old_y = mouse.Y();
  mouse.HostMove(at.x, at.y);
  return mouse.X() != old_x || mouse.Y() != old_y;
}

bool PressDriverButton(MouseDriver& mouse, std::optional<DriverButton> button, bool down) {
  if (!button || !mouse.Installed()) return false;
  if (down) {
    mouse.HostPress(button->press);
  } else {
    mouse.HostRelease(button->release);
  }
  return true;
}

}  // namespace tarvo
