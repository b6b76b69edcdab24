#pragma once

namespace tarvo {

// Hides the game behind a DOS prompt until EXIT; the picture comes back from the heap or temp.scr.
void ShowBossScreen();
// Tells whether temp.scr can be opened (TempFile).
bool TempFileExists();
// The run ends, or the picture could not be kept: the "temp.scr" this run
// wrote goes.
void DeleteTempFileOfThisRun();

}  // namespace tarvo
