#pragma once

namespace tarvo {

// Ends the program from anywhere below RunProgram with an exit code.
struct ProgramExit {
  int code;
};

// Thrown out of a host wait when the player closes the window (or the
// scripted input ends, or the headless host meets a line it cannot take): the
// records are kept as on a close, then the program exits with code.
struct WindowClosed {
  int code = 0;
};

}  // namespace tarvo
