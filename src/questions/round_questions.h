#pragma once

namespace tarvo {

// Writes the play prompt on the cleared line, shows the pointer in MouseMode, sets the 8x8 font.
void ShowPlayPrompt();
// Asks "[Y] Quit Round [N]"; N clears QuitRequested and puts the play prompt back.
void ConfirmQuit();
// Asks "[Y] Repeat Sequence [N]"; Y puts the play prompt back; leaves Reply 'Y' or 'N'.
void OfferRepeat();
// Asks "[Y] Play Again [N]": N sets QuitRequested; Y shows a due notice and zeroes the score shown.
void AskPlayAgain();

}  // namespace tarvo
