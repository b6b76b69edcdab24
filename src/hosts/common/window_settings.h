#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "hosts/common/data_directory.h"

namespace tarvo {

// What the window remembers between runs.
struct WindowSettings {
  // At most what a screen shows (an 8K one): a larger window cannot be seen
  // whole, and its picture would take gigabytes.
  static constexpr int kMinWidth = 320, kMinHeight = 240, kMaxWidth = 7680, kMaxHeight = 4320;
  static constexpr int kMaxVolume = 100;

  std::optional<int> width;  // the window's size in screen points, when not fullscreen
  std::optional<int> height;
  bool fullscreen = false;
  int volume = kMaxVolume;  // 0 silent .. 100 the full level
  bool speak = false;       // the screen's texts read out by the speech service

  bool operator==(const WindowSettings&) const = default;
};

// What the command line asks for this run, over what was remembered.
struct WindowOverrides {
  bool fullscreen = false;
  std::optional<int> scale;  // the window N times 640x480
  std::optional<int> volume;
  std::optional<bool> speak;  // --speak or --no-speak
};

// $XDG_CONFIG_HOME/tarvo-kels/window.conf (~/.config/... when unset or not
// absolute; on Windows %APPDATA%\Tarvo Kels\window.conf); empty when no home
// is known.
std::filesystem::path WindowSettingsPath(const Environment& environment);

// The settings in a file's text, or the reason it is damaged. Unknown keys
// are passed over, so a newer version's file still gives its window size.
struct ParsedSettings {
  std::optional<WindowSettings> settings;
  std::string problem;
};
ParsedSettings ParseWindowSettings(std::string_view text);
std::string FormatWindowSettings(const WindowSettings& settings);

// Reads the file; a missing one gives the defaults, a damaged one the
// defaults and one line on warnings. Only a regular file of at most
// kMaxSettingsBytes is read: a FIFO or a device there is never read.
inline constexpr std::size_t kMaxSettingsBytes = 16 * 1024;
WindowSettings LoadWindowSettings(const std::filesystem::path& path, std::ostream& warnings);

// Writes the file whole or not at all (a new file of a name of its own,
// created without following a link, renamed over the old one), making its
// directory; says on warnings when it cannot. A link there is kept: the
// file it leads to is the one replaced (made, when only it is missing).
void SaveWindowSettings(const std::filesystem::path& path, const WindowSettings& settings,
                        std::ostream& warnings);

// The sound level a volume stands for, 0..1: squared, so that the steps
// sound even to the ear.
float VolumeGain(int volume);

WindowSettings Overridden(WindowSettings settings, const WindowOverrides& overrides);

}  // namespace tarvo
