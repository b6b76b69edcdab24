#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

// Reads one environment variable; nullopt when it is unset.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The process's own environment.
std::optional<std::string> ProcessEnvironment(std::string_view name);

// Where the program's files live, as an emulator mounts a folder as drive C:
// the directory given with --data-dir; otherwise, in a window,
// $XDG_DATA_HOME/tarvo-kels (~/.local/share/tarvo-kels when unset or not
// absolute; on Windows %APPDATA%\Tarvo Kels), headless the current
// directory. Empty when no home is known.
std::filesystem::path ChooseDataDirectory(const std::optional<std::filesystem::path>& given,
                                          bool window, const Environment& environment);

#ifdef _WIN32
// %APPDATA%\Tarvo Kels: the user's roaming application data, as Windows names
// it whatever the environment says; empty when it names none.
std::filesystem::path WindowsDataFolder();
#endif

// When ChooseDataDirectory has no directory to give, what names none: the
// option given an empty name, or the variables that are unset or empty, with
// what to do; nullopt when a directory is named.
std::optional<std::string> UnnamedDataDirectory(const std::optional<std::filesystem::path>& given,
                                                bool window, const Environment& environment);

// Creates the directory and its parents when missing. Returns the reason it
// cannot be used, nullopt when it is ready.
std::optional<std::string> PrepareDataDirectory(const std::filesystem::path& directory);

// Whether the file name could be saved in the directory, found by really
// trying rather than from mode bits: a new file of size bytes can be written
// there (and is removed at once), or name is there, a regular file that can be
// written where it stands. Returns the reason it could not, nullopt when it
// could, or when name is a read-only file (RecordReadOnly tells that).
std::optional<std::string> ProblemKeeping(const std::filesystem::path& directory,
                                          std::string_view name, std::size_t size);

// name in the directory is a regular file nobody may write: the game plays
// with what it holds, and cannot keep new records there.
bool RecordReadOnly(const std::filesystem::path& directory, std::string_view name);

}  // namespace tarvo
