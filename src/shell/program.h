#pragma once

#include "platform/machine.h"

namespace tarvo {

// The program's entry: runs the whole game on the machine and returns the
// exit code. Every way out of the program comes back here.
int RunProgram(Machine& machine);

void CheckDisplay();
void ResumeAfterQuit();

}  // namespace tarvo
