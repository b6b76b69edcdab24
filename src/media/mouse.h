#pragma once

#include <cstdint>

namespace tarvo {

inline constexpr std::uint16_t PointerMoved = 0x01;
inline constexpr std::uint16_t LeftReleased = 0x04;
inline constexpr std::uint16_t RightReleased = 0x10;
inline constexpr std::uint16_t MiddleReleased = 0x40;
inline constexpr std::uint16_t HandlerEventMask = 0x55;
inline constexpr std::uint16_t ReleaseBits = 0x54;

// Resets the driver: MouseInfo from its answer, CursorState -1 (hidden).
void MouseReset();
// Shows or hides the pointer, calling the driver only when CursorState changes.
void ShowPointer(bool on);
// Places the pointer at (x, y).
void SetPointerPosition(std::int16_t x, std::int16_t y);
// Keeps the pointer between a and b across, in either order.
void SetHorizontalRange(std::int16_t a, std::int16_t b);
// Keeps the pointer between a and b down, in either order.
void SetVerticalRange(std::int16_t a, std::int16_t b);
// Installs MouseEventHandler for the events in mask.
void SetEventHandler(std::uint16_t mask);
// Called by the driver: stores the event in MouseEvent, MouseButtons, MouseX and MouseY.
void MouseEventHandler(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, std::uint16_t dx);
// Resets the driver; a mouse sets MousePresent, ThreeButtonMouse or TwoButtonMouse and the handler.
void SetUpMouse();
// Keeps the pointer on the board and places it at (408, 95).
void ConfinePointerToBoard();
// Waits for the next mouse event after this call and gives its release bits.
std::uint16_t WaitMouseRelease();
// The same, or until a key is ready (not taken), which gives 0 when no button came with it.
std::uint16_t WaitMouseReleaseOrKey();

}  // namespace tarvo
