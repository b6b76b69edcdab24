#pragma once

namespace tarvo {

// Hides the game behind a DOS prompt until EXIT; the picture comes back from the heap or temp.scr.
void ShowBossScreen();
// Tells whether temp.scr can be opened (TempFile).
bool TempFileExists();
// The player left while the boss screen showed: the "temp.scr" this run
// wrote goes with it.
void DeleteTempFileOfThisRun();

}  // namespace tarvo
