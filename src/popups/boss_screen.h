#pragma once

namespace tarvo {

void ShowBossScreen();
bool TempFileExists();
// The player left while the boss screen showed: the "temp.scr" this run
// wrote goes with it.
void DeleteTempFileOfThisRun();

}  // namespace tarvo
