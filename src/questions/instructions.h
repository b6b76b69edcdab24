#pragma once

namespace tarvo {

// Asks "[Y] Instructions [N]" (buttons in MouseMode); Y shows them; leaves Reply 'Y' or 'N'.
void AskInstructions();
// Shows the two pages of instructions, each until Enter or, in MouseMode, a click.
void ShowInstructions();
// Shows the notice window until a key or, in MouseMode, a click; chirps if SoundOn.
void ShowNotice();

}  // namespace tarvo
