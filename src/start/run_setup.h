#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "hosts/common/window_settings.h"
#include "platform/host.h"
#include "platform/machine.h"

namespace tarvo {

// What the command line asked for, as every host's run takes it.
struct RunOptions {
  bool headless = false;
  std::optional<std::uint32_t> seed;
  std::optional<std::string> mouse;
  Adapter adapter = Adapter::Vga;
  std::size_t heap = MachineConfig{}.heap_bytes;
  std::optional<std::string> trace;
  std::optional<std::string> audio;
  bool stats = false;
  std::optional<std::string> data_dir;  // UTF-8
  WindowOverrides window;
};

// Exit code when the records have nowhere to go: DOS's "path not found".
inline constexpr int kDataDirectoryUnusable = 3;

MachineConfig MakeConfig(const RunOptions& o, const std::filesystem::path& directory);

// The data directory, ready; nullopt once the host has been told why it cannot be.
std::optional<std::filesystem::path> DataDirectory(const RunOptions& o, Host& host);

}  // namespace tarvo
