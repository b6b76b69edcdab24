#pragma once

namespace tarvo {

// Plays one game at Level to a miss or a quit; a finished one is counted and may take the record.
void PlayGame();
// Reads presses until PlayerSequence is Sequence, a miss (Missed, signalled) or QuitRequested.
void PlayerTurn();

}  // namespace tarvo
