#pragma once

namespace tarvo {

void AskUseMouse();
void AskKeepMouse();

}  // namespace tarvo
