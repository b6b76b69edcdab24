#include "hosts/common/data_directory.h"

#include <cstdlib>
#include <system_error>

namespace tarvo {

std::optional<std::string> ProcessEnvironment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::filesystem::path ChooseDataDirectory(const std::optional<std::filesystem::path>& given,
                                          bool window, const Environment& environment) {
  if (given) return *given;
  if (!window) return ".";
  // A relative XDG_DATA_HOME is invalid and is ignored, as the base directory rules ask.
  if (const auto data_home = environment("XDG_DATA_HOME");
      data_home && std::filesystem::path(*data_home).is_absolute()) {
    return std::filesystem::path(*data_home) / "tarvo-kels";
  }
  if (const auto home = environment("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".local" / "share" / "tarvo-kels";
  }
  return {};
}

std::optional<std::string> UnnamedDataDirectory(const std::optional<std::filesystem::path>& given,
                                                bool window, const Environment& environment) {
  if (given) {
    if (!given->empty()) return std::nullopt;
    return std::string("given with --data-dir: the name is empty");
  }
  if (!ChooseDataDirectory(given, window, environment).empty()) return std::nullopt;
  const auto home = environment("HOME");
  const auto data_home = environment("XDG_DATA_HOME");
  const auto said = [](const std::optional<std::string>& value, const char* otherwise) {
    return !value ? "is not set" : value->empty() ? "is empty" : otherwise;
  };
  return std::string("in the home directory: HOME ") + said(home, "is empty") +
         " and XDG_DATA_HOME " + said(data_home, "is not an absolute path") +
         "; give one with --data-dir DIR";
}

std::optional<std::string> PrepareDataDirectory(const std::filesystem::path& directory) {
  if (directory.empty()) return "no home directory is known (HOME is not set); use --data-dir";
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) return error.message();
  if (!std::filesystem::is_directory(directory, error)) return "it is not a directory";
  return std::nullopt;
}

}  // namespace tarvo
