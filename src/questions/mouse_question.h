#pragma once

namespace tarvo {

// Asks "Using A Mouse To Play?" in a window, by buttons only; sets MouseMode.
void AskUseMouse();
// Asks "[Y] Keep Mouse [N]" by buttons; N ends MouseMode, hides the pointer; sets KeepMouseAsked.
void AskKeepMouse();

}  // namespace tarvo
