// The window module's one entry, which the program calls when a window is wanted.
#include <type_traits>

#include "start/window_module.h"
#include "start/window_run.h"

extern "C" __attribute__((visibility("default"))) int tarvo_run_window(
    const tarvo::RunOptions* options) {
  return tarvo::RunWindow(*options);
}

static_assert(std::is_same_v<decltype(tarvo_run_window), tarvo::WindowModuleEntry>);
