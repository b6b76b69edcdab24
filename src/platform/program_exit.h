#pragma once

namespace tarvo {

// Ends the program from anywhere below RunProgram with an exit code.
struct ProgramExit {
  int code;
};

// Thrown out of a host wait when the player closes the window (or the
// scripted input ends).
struct WindowClosed {};

}  // namespace tarvo
