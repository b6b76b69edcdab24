/*
 * Gives three questions empty bodies, so calling one changes no state.
 */
#include "input/mouse_and_level.h"

namespace tarvo {

void AskUseMouse() {}
void AskLevel() {}
void AskKeepMouse() {}

}  // namespace tarvo
