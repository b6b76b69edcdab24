#pragma once

#include "start/run_setup.h"

// The window as a module of its own, loaded only when a window is wanted, so
// that a headless run never loads SDL and the libraries it brings.
namespace tarvo {

inline constexpr const char* kWindowModuleEntry = "tarvo_run_window";
using WindowModuleEntry = int(const RunOptions* options);

}  // namespace tarvo
