#pragma once

#include <cstdint>

namespace tarvo {

class Host;

// Condition bits the driver passes to the event handler.
inline constexpr std::uint16_t kMouseMoved = 0x01;
inline constexpr std::uint16_t kLeftPressed = 0x02;
inline constexpr std::uint16_t kLeftReleased = 0x04;
inline constexpr std::uint16_t kRightPressed = 0x08;
inline constexpr std::uint16_t kRightReleased = 0x10;
inline constexpr std::uint16_t kMiddlePressed = 0x20;
inline constexpr std::uint16_t kMiddleReleased = 0x40;

// The handler the driver calls on an event: condition bits, button state, x, y.
using MouseHandlerProc = void (*)(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx,
                                  std::uint16_t dx);

struct MouseRegisters {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  MouseHandlerProc es_dx = nullptr;  // function 0Ch
};

// The mouse driver behind software interrupt 33h: functions 0, 1, 2, 4, 7, 8
// and 0Ch. The host feeds it the real mouse, in the screen's pixels.
class MouseDriver {
 public:
  MouseDriver(Host& host, int buttons);  // buttons 0: no driver installed

  void Int33(MouseRegisters& regs);
  // Blocks until the host has delivered the next input, which may have
  // called the event handler; the caller looks at what it set.
  void WaitForEvent();

  // Host side.
  void HostMove(int x, int y);
  void HostPress(std::uint16_t button_bit);  // 1 left, 2 right, 4 middle
  // Buttons let go (sum of release bits), at the pointer's position.
  void HostRelease(std::uint16_t release_bits);
  // The pointer is there now without a movement being reported, so that a
  // release at a given position is one event.
  void HostPlace(int x, int y);
  bool Installed() const { return buttons_ != 0; }
  bool PointerVisible() const { return Installed() && counter_ == 0; }
  int X() const { return x_; }
  int Y() const { return y_; }
  // Grows each time the driver places the pointer itself (reset, function 4,
  // a range that moved it), so a host can move its own cursor to match.
  std::uint64_t Placements() const { return placements_; }

 private:
  void Notify(std::uint16_t condition);
  void Place(int x, int y);
  Host& host_;
  int buttons_;
  std::uint64_t placements_ = 0;
  int counter_ = -1;
  int x_ = 320, y_ = 100;
  int min_x_ = 0, max_x_ = 639, min_y_ = 0, max_y_ = 199;
  std::uint16_t state_ = 0;
  std::uint16_t mask_ = 0;
  MouseHandlerProc handler_ = nullptr;
};

}  // namespace tarvo
