/*
 * Declares three questions without arguments or results for other code to call.
 */
#pragma once

namespace tarvo {

void AskUseMouse();
void AskLevel();
void AskKeepMouse();

}  // namespace tarvo
