#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/headless_host.h"
#include "platform/machine.h"
#include "shell/game_state.h"
#include "shell/program.h"
#include "support/documented_events.h"

namespace tarvo::testing {

struct TraceLine {
  std::int64_t time_ms = 0;
  std::string event;
};

inline std::vector<TraceLine> ParseTrace(const std::string& text) {
  std::vector<TraceLine> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t space = line.find(' ');
    lines.push_back({std::stoll(line.substr(0, space)),
                     space == std::string::npos ? std::string() : line.substr(space + 1)});
  }
  return lines;
}

inline void ExpectDocumentedEvents(const std::vector<TraceLine>& trace) {
  std::set<std::string_view> missing;
  for (const TraceLine& line : trace) {
    if (!IsDocumentedEvent(line.event)) missing.insert(EventWord(line.event));
  }
  for (std::string_view word : missing) {
    ADD_FAILURE() << "the program traced \"" << word << "\", which docs/headless.md does not list";
  }
}

// One whole run of a program on the headless host, in-process, in a fresh
// temporary directory that is removed afterwards. Set up files or the
// machine, then Run(); look at the trace, the machine and the directory.
class HeadlessRun {
 public:
  // Called with the trace so far whenever the host needs the next command;
  // may answer several lines at once, nullopt ends the input.
  using Responder = std::function<std::optional<std::string>(const std::vector<TraceLine>&)>;
  using Program = std::function<int(Machine&)>;

  explicit HeadlessRun(std::string script = {}, MachineConfig config = {},
                       HeadlessOptions options = {})
      : HeadlessRun(Responder{}, std::move(config), std::move(options)) {
    script_ = std::move(script);
  }

  explicit HeadlessRun(Responder responder, MachineConfig config = {}, HeadlessOptions options = {})
      : directory_(MakeDirectory()),
        source_(*this, std::move(responder)),
        host_(source_, trace_, errors_, std::move(options)) {
    config.directory = directory_;
    machine_ = std::make_unique<Machine>(host_, config);
  }

  // More script lines, e.g. "shot " + (run.directory() / "a.png").string().
  void AddScript(std::string_view lines) { script_ += lines; }

  ~HeadlessRun() {
    machine_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  HeadlessRun(const HeadlessRun&) = delete;
  HeadlessRun& operator=(const HeadlessRun&) = delete;

  // Runs the game (or another program) to its end and returns the exit code.
  // Every event it traced must be one docs/headless.md lists.
  int Run(const Program& program = RunProgram) {
    BindMachine bind(*machine_);
    ResetGameState();
    exit_code_ = host_.Finish(program(*machine_));
    if (documented_only_) ExpectDocumentedEvents(trace());
    return exit_code_;
  }

  // For the host's own tests, whose small programs trace marks of their own.
  void AllowUndocumentedEvents() { documented_only_ = false; }

  int exit_code() const { return exit_code_; }
  // Parsed as it grows, so that a responder reading it at every step stays cheap.
  const std::vector<TraceLine>& trace() const {
    const std::string text = trace_.str();
    const std::size_t end = text.rfind('\n') + 1;  // whole lines only
    if (end > parsed_) {
      for (TraceLine& line : ParseTrace(text.substr(parsed_, end - parsed_))) {
        lines_.push_back(std::move(line));
      }
      parsed_ = end;
    }
    return lines_;
  }
  std::string trace_text() const { return trace_.str(); }
  std::string errors() const { return errors_.str(); }
  Machine& machine() { return *machine_; }
  HeadlessHost& host() { return host_; }
  const std::filesystem::path& directory() const { return directory_; }

 private:
  class Source : public LineSource {
   public:
    Source(HeadlessRun& run, Responder responder) : run_(run), responder_(std::move(responder)) {}
    std::optional<std::string> Next(bool block) override {
      if (!responder_) {
        const std::string& script = run_.script_;
        if (position_ >= script.size()) return std::nullopt;
        std::size_t end = script.find('\n', position_);
        if (end == std::string::npos) end = script.size();
        std::string line = script.substr(position_, end - position_);
        position_ = end + 1;
        return line;
      }
      if (lines_.empty() && block) {
        const std::optional<std::string> answer = responder_(run_.trace());
        if (!answer) return std::nullopt;
        std::istringstream in(*answer);
        for (std::string line; std::getline(in, line);) lines_.push_back(line);
        if (lines_.empty()) lines_.emplace_back();
      }
      if (lines_.empty()) return std::nullopt;
      std::string line = std::move(lines_.front());
      lines_.pop_front();
      return line;
    }

   private:
    HeadlessRun& run_;
    Responder responder_;
    std::deque<std::string> lines_;
    std::size_t position_ = 0;
  };

  static std::filesystem::path MakeDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
  }

  std::filesystem::path directory_;
  std::string script_;
  std::ostringstream trace_;
  std::ostringstream errors_;
  Source source_;
  HeadlessHost host_;
  std::unique_ptr<Machine> machine_;
  int exit_code_ = -1;
  bool documented_only_ = true;
  mutable std::vector<TraceLine> lines_;
  mutable std::size_t parsed_ = 0;
};

}  // namespace tarvo::testing
