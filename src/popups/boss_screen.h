#pragma once

namespace tarvo {

// Hides the game behind a DOS prompt until EXIT; the picture comes back from the heap or temp.scr.
void ShowBossScreen();
// Tells whether temp.scr can be opened (TempFile).
bool TempFileExists();
// The run ends, or the picture could not be kept: the "temp.scr" this run
// wrote goes.
void DeleteTempFileOfThisRun();
// A "temp.scr" that a killed run left (no running copy holds it) goes.
void RemoveStaleTempFile();

}  // namespace tarvo
