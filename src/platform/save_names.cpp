#include "platform/save_names.h"

#include <string>

namespace tarvo::save_names {

bool IsTemporaryOf(std::string_view entry, std::string_view base) {
  if (entry.size() < base.size() + 4 || !entry.starts_with(base) || !entry.ends_with(".new")) {
    return false;
  }
  std::string_view middle = entry.substr(base.size(), entry.size() - base.size() - 4);
  if (middle.empty()) return true;
  if (middle.front() != '.' || middle.size() == 1) return false;
  middle.remove_prefix(1);
  return middle.find_first_not_of("0123456789-") == std::string_view::npos;
}

std::filesystem::path TemporaryName(const std::filesystem::path& target, std::string_view owner,
                                    int attempt) {
  std::filesystem::path name = target;
  name += "." + std::string(owner) + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".new";
  return name;
}

}  // namespace tarvo::save_names
