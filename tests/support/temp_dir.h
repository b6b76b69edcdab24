#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace tarvo::toolkit {

// A fresh directory of its own under the system's temporary directory,
// removed with everything in it at the end.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "tarvo") {
#ifdef _WIN32
    // Windows has no mkdtemp: a new name, made only where nothing is.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const auto name = std::filesystem::temp_directory_path() /
                        (prefix + "-" + std::to_string(random() % 1000000000u));
      if (std::filesystem::create_directory(name)) path_ = name;
    }
    if (path_.empty()) throw std::runtime_error("no temporary directory could be made");
#else
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The names in a directory, sorted. On Windows without the records' lock
// file, which stays beside them as a locked directory does elsewhere.
inline std::vector<std::string> DirectoryNames(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
#ifdef _WIN32
    if (entry.path().filename() == "tarvo1.hgh.lock") continue;
#endif
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every byte of a file, none when it cannot be read.
inline std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tarvo::toolkit
