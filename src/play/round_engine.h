#pragma once

namespace tarvo {

// Plays one game at Level to a miss or a quit; a finished one is counted and may take the record.
void PlayGame();
// Reads presses until PlayerSequence is Sequence, a miss (Missed, signalled) or QuitRequested.
void PlayerTurn();
// A run that ends while the champion's name is typed: the new record goes to
// its level with the name as far as it was entered.
void KeepRecordBeingEntered();

}  // namespace tarvo
