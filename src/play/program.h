#pragma once

#include "platform/machine.h"

namespace tarvo {

// The program's entry: runs the whole game on the machine and returns the
// exit code. Every way out of the program comes back here.
int RunProgram(Machine& machine);

// Opens 640x200 in 16 colours (GraphDriver, GraphMode, GraphError, DisplayOk), or ends the run.
void CheckDisplay();
// A quit taken back: the keep-mouse question in MouseMode, the level, then the ready prompt.
void ResumeAfterQuit();

}  // namespace tarvo
