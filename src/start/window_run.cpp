#include "start/window_run.h"

#include <iostream>

#include "hosts/window/window_host.h"
#include "play/program.h"

namespace tarvo {

int RunWindow(const RunOptions& o) {
  const std::filesystem::path settings_path = WindowSettingsPath(ProcessEnvironment);
  const WindowSettings kept = LoadWindowSettings(settings_path, std::cerr);
  WindowHost host(
      WindowOptions{.stats = o.stats, .settings = Overridden(kept, o.window), .kept = kept});
  const auto directory = DataDirectory(o, host);
  if (!directory) {
    host.Finish(kDataDirectoryUnusable);
    return kDataDirectoryUnusable;
  }
  Machine machine(host, MakeConfig(o, *directory));
  const int code = RunProgram(machine);
  host.Finish(code);
  if (const auto remembered = host.Remembered()) {
    SaveWindowSettings(settings_path, *remembered, std::cerr);
  }
  return code;
}

}  // namespace tarvo
