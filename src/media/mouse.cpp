#include "media/mouse.h"

#include <algorithm>

#include "platform/machine.h"
#include "state/game_state.h"

namespace tarvo {

namespace {

void CallDriver(MouseRegisters& regs) { PC().mouse.Int33(regs); }

void CallDriver(std::uint16_t function, std::int16_t cx, std::int16_t dx) {
  MouseRegisters regs;
  regs.ax = function;
  regs.cx = static_cast<std::uint16_t>(cx);
  regs.dx = static_cast<std::uint16_t>(dx);
  CallDriver(regs);
}

}  // namespace

// Also the last act on every way out of the program, so it asks nothing of
// the game's state and works whether or not a driver is there.
void MouseReset() {
  MouseRegisters regs;
  regs.ax = 0x0000;
  CallDriver(regs);
  G.CursorState = -1;
  G.MouseInfo.Present = regs.ax != 0 ? 1 : 0;
  G.MouseInfo.Buttons = regs.bx;
}

// The driver keeps a counter of its own; calling it only on a change keeps
// that counter between -1 and 0.
void ShowPointer(bool on) {
  MouseRegisters regs;
  if (on) {
    if (G.CursorState == 0) return;
    regs.ax = 0x0001;
    G.CursorState = 0;
  } else {
    if (G.CursorState == -1) return;
    regs.ax = 0x0002;
    G.CursorState = -1;
  }
  CallDriver(regs);
}

void SetPointerPosition(std::int16_t x, std::int16_t y) { CallDriver(0x0004, x, y); }

void SetHorizontalRange(std::int16_t a, std::int16_t b) {
  CallDriver(0x0007, std::min(a, b), std::max(a, b));
}

void SetVerticalRange(std::int16_t a, std::int16_t b) {
  CallDriver(0x0008, std::min(a, b), std::max(a, b));
}

void SetEventHandler(std::uint16_t mask) {
  MouseRegisters regs;
  regs.ax = 0x000C;
  regs.cx = mask;
  regs.es_dx = MouseEventHandler;
  CallDriver(regs);
}

void MouseEventHandler(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, std::uint16_t dx) {
  G.MouseEvent = ax;
  G.MouseButtons = bx;
  G.MouseX = cx;
  G.MouseY = dx;
}

void SetUpMouse() {
  MouseReset();
  if (G.MouseInfo.Present == 1) {
    if (G.MouseInfo.Buttons == 3) {
      G.ThreeButtonMouse = true;
    } else {
      G.TwoButtonMouse = true;
    }
    G.MousePresent = true;
    SetEventHandler(HandlerEventMask);
  } else {
    G.MousePresent = false;
  }
  PC().display.SetColor(6);
  PC().display.SetBkColor(6);
}

void ConfinePointerToBoard() {
  SetHorizontalRange(190, 634);
  SetVerticalRange(3, 196);
  SetPointerPosition(408, 95);
}

std::uint16_t WaitMouseRelease() {
  // A click from before the wait (during a playback, say) is dropped here.
  G.MouseEvent = 0;
  while (G.MouseEvent == 0) PC().mouse.WaitForEvent();
  G.MouseEvent = G.MouseEvent & ReleaseBits;
  return G.MouseEvent;
}

std::uint16_t WaitMouseReleaseOrKey() {
  G.MouseEvent = 0;
  while (G.MouseEvent == 0 && !PC().keyboard.KeyPressed()) PC().mouse.WaitForEvent();
  G.MouseEvent = G.MouseEvent & ReleaseBits;
  return G.MouseEvent;
}

}  // namespace tarvo
