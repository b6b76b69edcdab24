/*
 * Emulates a mouse driver that the program calls through registers, while the host feeds in
 * movement and buttons. Both sides share the position, its limits, the button state and the
 * program's handler. Int33 sets the limits and the handler; the Host methods update the state and
 * then, except for HostPlace, let Notify call the handler if its mask asks for the event.
 */
#include "platform/mouse_driver.h"

#include <algorithm>
#include <string>

#include "platform/host.h"
#include "platform/trace_events.h"

namespace tarvo {

namespace {

constexpr int kScreenMaxX = 639;
constexpr int kScreenMaxY = 199;
constexpr int kMiddleButton = 4;

// Registers are unsigned, coordinates are not: FFFFh stands for -1.
int Signed(std::uint16_t value) { return static_cast<std::int16_t>(value); }

}  // namespace

MouseDriver::MouseDriver(Host& host, int buttons) : host_(host), buttons_(buttons) {}

void MouseDriver::WaitForEvent() { host_.WaitForInput(WaitKind::Mouse); }

void MouseDriver::Int33(MouseRegisters& regs) {
  if (!Installed()) {
    // A reset leaves ax at 0, which tells the program that there is no driver. Other calls leave
    // the registers alone.
    if (regs.ax == 0) {
      regs.bx = 0;
      host_.Trace(FormatEvent(TraceEvent::MouseReset, 0, 0));
    }
    return;
  }
  switch (regs.ax) {
    case 0x00:
      regs.ax = 0xFFFF;
      regs.bx = static_cast<std::uint16_t>(buttons_);
      // The pointer starts hidden, and one call of function 1 brings the counter to 0.
      counter_ = -1;
      handler_ = nullptr;
      mask_ = 0;
      min_x_ = 0;
      max_x_ = kScreenMaxX;
      min_y_ = 0;
      max_y_ = kScreenMaxY;
      // Comes after the limits, because Place clamps to them; the result is 320, 100.
      Place((kScreenMaxX + 1) / 2, (kScreenMaxY + 1) / 2);
      host_.Trace(FormatEvent(TraceEvent::MouseReset, 1, buttons_));
      break;
    case 0x01:
      // Never rises above 0, so extra calls to show are not saved up, while each hide needs a show
      // of its own: two hides from 0 give -2.
      counter_ = std::min(counter_ + 1, 0);
      host_.Trace(FormatEvent(TraceEvent::Pointer, "on"));
      break;
    case 0x02:
      --counter_;
      host_.Trace(FormatEvent(TraceEvent::Pointer, "off"));
      break;
    case 0x04:
      Place(Signed(regs.cx), Signed(regs.dx));
      host_.Trace(FormatEvent(TraceEvent::PointerAt, Signed(regs.cx), Signed(regs.dx)));
      break;
    case 0x07:
      // The limits may come in either order, but std::clamp needs the lower one first.
      min_x_ = std::min(Signed(regs.cx), Signed(regs.dx));
      max_x_ = std::max(Signed(regs.cx), Signed(regs.dx));
      // Pulls the pointer inside the new limits at once.
      Place(x_, y_);
      host_.Trace(FormatEvent(TraceEvent::RangeX, min_x_, max_x_));
      break;
    case 0x08:
      min_y_ = std::min(Signed(regs.cx), Signed(regs.dx));
      max_y_ = std::max(Signed(regs.cx), Signed(regs.dx));
      Place(x_, y_);
      host_.Trace(FormatEvent(TraceEvent::RangeY, min_y_, max_y_));
      break;
    case 0x0C:
      mask_ = regs.cx;
      handler_ = regs.es_dx;
      host_.Trace(FormatEvent(TraceEvent::MouseHandler, Hex{mask_}));
      break;
    default:
      break;
  }
}

void MouseDriver::HostMove(int x, int y) {
  if (!Installed()) return;
  const int old_x = x_;
  const int old_y = y_;
  x_ = std::clamp(x, min_x_, max_x_);
  y_ = std::clamp(y, min_y_, max_y_);
  // Compared after clamping, so pushing on against a limit raises no event.
  if (x_ != old_x || y_ != old_y) Notify(kMouseMoved);
}

void MouseDriver::HostPress(std::uint16_t button_bit) {
  if (!Installed()) return;
  std::uint16_t condition = 0;
  switch (button_bit) {
    case 1:
      condition = kLeftPressed;
      break;
    case 2:
      condition = kRightPressed;
      break;
    case kMiddleButton:
      condition = buttons_ < 3 ? 0 : kMiddlePressed;
      break;
    default:
      break;
  }
  if (condition == 0) return;
  // Set before Notify, so that the handler already sees the button as down.
  state_ |= button_bit;
  Notify(condition);
}

// Takes condition bits, not button numbers as HostPress does. Several buttons may be released at
// once, and the handler hears of them in one call.
void MouseDriver::HostRelease(std::uint16_t release_bits) {
  if (!Installed()) return;
  // A two-button mouse has no middle button to let go.
  if (buttons_ < 3) release_bits &= ~kMiddleReleased;
  release_bits &= kLeftReleased | kRightReleased | kMiddleReleased;
  if (release_bits == 0) return;
  if (release_bits & kLeftReleased) state_ &= ~1u;
  if (release_bits & kRightReleased) state_ &= ~2u;
  if (release_bits & kMiddleReleased) state_ &= ~4u;
  Notify(release_bits);
}

// Moves the pointer without an event and, unlike Place, without counting a placement.
void MouseDriver::HostPlace(int x, int y) {
  if (!Installed()) return;
  x_ = std::clamp(x, min_x_, max_x_);
  y_ = std::clamp(y, min_y_, max_y_);
}

void MouseDriver::Notify(std::uint16_t condition) {
  // The handler gets only the conditions it asked for; if none remain, there is no call and no
  // trace.
  const std::uint16_t reported = condition & mask_;
  if (handler_ == nullptr || reported == 0) return;
  const auto x = static_cast<std::uint16_t>(x_);
  const auto y = static_cast<std::uint16_t>(y_);
  host_.Trace(FormatEvent(TraceEvent::MouseEvent, Hex{reported}, state_, x_, y_));
  handler_(reported, state_, x, y);
}

void MouseDriver::Place(int x, int y) {
  x_ = std::clamp(x, min_x_, max_x_);
  y_ = std::clamp(y, min_y_, max_y_);
  // Counts every placement made through Int33, even one that leaves the pointer where it was.
  ++placements_;
}

}  // namespace tarvo
