#pragma once

#include "start/run_setup.h"

namespace tarvo {

// A game in a window with sound, its size and volume remembered; the exit code.
int RunWindow(const RunOptions& o);

}  // namespace tarvo
