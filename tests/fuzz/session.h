#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "input/key_assignment.h"
#include "platform/host/headless_host.h"
#include "platform/machine.h"
#include "shell/game_state.h"
#include "shell/program.h"
#include "support/temp_dir.h"

namespace tarvo::testing {

inline std::vector<std::string> DirectoryNames(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// What is wrong with the record file as the program leaves it, or "" when it
// is 56 bytes the program could have written and nothing lies beside it.
inline std::string RecordProblem(const std::filesystem::path& directory) {
  const std::vector<std::string> names = DirectoryNames(directory);
  if (names != std::vector<std::string>{"tarvo1.hgh"}) {
    std::string listed;
    for (const std::string& name : names) listed += " " + name;
    return "the directory holds" + listed;
  }
  std::ifstream in(directory / "tarvo1.hgh", std::ios::binary);
  const std::string b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (b.size() != 56) return "the record file has " + std::to_string(b.size()) + " bytes";
  if (b[0] != 4) return "the keys length is " + std::to_string(b[0]);
  for (int i = 1; i <= 4; ++i) {
    if (!IsAssignableKey(b[i])) return "key " + std::to_string(i) + " is not assignable";
  }
  for (const int at : {17, 28, 39}) {
    if (static_cast<unsigned char>(b[at]) > 10) return "a champion length above 10";
  }
  return "";
}

// One whole run of the game on the headless host, in a directory of its own
// that is removed afterwards; what the run left there can be looked at first.
class Session {
  TempDir temp_{"tarvo-session"};

 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::filesystem::path& directory() const { return temp_.path(); }
  std::filesystem::path record_path() const { return temp_.path() / "tarvo1.hgh"; }

  // Runs the game to its end; `prepare` may set up the machine first.
  template <typename Prepare>
  int Run(LineSource& input, std::ostream& trace, MachineConfig config, Prepare prepare) {
    errors_.str("");
    HeadlessHost host(input, trace, errors_);
    config.directory = temp_.path();
    Machine machine(host, config);
    prepare(machine);
    ResetGameState();
    return host.Finish(RunProgram(machine));
  }
  int Run(LineSource& input, std::ostream& trace, MachineConfig config = {}) {
    return Run(input, trace, config, [](Machine&) {});
  }

  std::string errors() const { return errors_.str(); }

  std::vector<std::string> Names() const { return DirectoryNames(temp_.path()); }
  std::string Record() const {
    std::ifstream in(record_path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void PutRecord(const std::string& bytes) const {
    std::ofstream(record_path(), std::ios::binary) << bytes;
  }
  std::string RecordProblem() const { return testing::RecordProblem(temp_.path()); }

 private:
  std::ostringstream errors_;
};

// Lines of a text, each available at once.
class TextLineSource : public LineSource {
 public:
  explicit TextLineSource(std::string text) : text_(std::move(text)) {}
  std::optional<std::string> Next(bool) override {
    if (position_ >= text_.size()) return std::nullopt;
    std::size_t end = text_.find('\n', position_);
    if (end == std::string::npos) end = text_.size();
    std::string line = text_.substr(position_, end - position_);
    position_ = end + 1;
    return line;
  }

 private:
  std::string text_;
  std::size_t position_ = 0;
};

}  // namespace tarvo::testing
