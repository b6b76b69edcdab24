#pragma once

#include <cstdint>

namespace tarvo {

inline constexpr std::uint16_t PointerMoved = 0x01;
inline constexpr std::uint16_t LeftReleased = 0x04;
inline constexpr std::uint16_t RightReleased = 0x10;
inline constexpr std::uint16_t MiddleReleased = 0x40;
inline constexpr std::uint16_t HandlerEventMask = 0x55;
inline constexpr std::uint16_t ReleaseBits = 0x54;

void MouseReset();
void ShowPointer(bool on);
void SetPointerPosition(std::int16_t x, std::int16_t y);
void SetHorizontalRange(std::int16_t a, std::int16_t b);
void SetVerticalRange(std::int16_t a, std::int16_t b);
void SetEventHandler(std::uint16_t mask);
void MouseEventHandler(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, std::uint16_t dx);
void SetUpMouse();
void ConfinePointerToBoard();
// Waits for the next mouse event after this call and gives its release bits.
std::uint16_t WaitMouseRelease();

}  // namespace tarvo
