#pragma once

#include <filesystem>
#include <string_view>

namespace tarvo::save_names {

// The names of a replacement's temporary files, the same on every system, so
// that one system's copy finds what another's left.

// Where the directory cannot be listed (mode 0333), the temporary names are a
// short series of known names that a later save looks for: a save holds the
// records' lock while its file lives, so only leftovers of copies that are
// gone take the others.
inline constexpr int kUnlistedNames = 16;

// A replacement of "tarvo1.hgh" is written as "tarvo1.hgh.<owner>[-<attempt>].new",
// the owner its process number (or "0" where the directory cannot be listed);
// older versions of the program wrote "tarvo1.hgh.new".
bool IsTemporaryOf(std::string_view entry, std::string_view base);
std::filesystem::path TemporaryName(const std::filesystem::path& target, std::string_view owner,
                                    int attempt);

}  // namespace tarvo::save_names
