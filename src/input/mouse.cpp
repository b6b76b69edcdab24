#include "input/mouse.h"

namespace tarvo {

void MouseReset() {}
void ShowPointer(bool) {}
void SetPointerPosition(std::int16_t, std::int16_t) {}
void SetHorizontalRange(std::int16_t, std::int16_t) {}
void SetVerticalRange(std::int16_t, std::int16_t) {}
void SetEventHandler(std::uint16_t) {}
void MouseEventHandler(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t) {}
void SetUpMouse() {}
void ConfinePointerToBoard() {}
std::uint16_t WaitMouseRelease() { return 0; }

}  // namespace tarvo
