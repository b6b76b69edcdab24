#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvo {

// Paths to and from the UTF-8 that names, options and messages are kept in.
// On Windows a path is wide and its narrow conversions are not UTF-8; on
// POSIX systems these are the bytes as they are.
inline std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace tarvo
