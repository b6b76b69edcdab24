#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosts/headless/headless_host.h"
#include "platform/machine.h"
#include "play/program.h"
#include "state/game_state.h"
#include "support/documented_events.h"
#include "support/temp_dir.h"

namespace tarvo::toolkit {

struct TraceLine {
  std::int64_t time_ms = 0;
  std::string event;
};

// One line "<ms> <event>" of the trace.
inline TraceLine ParseTraceLine(const std::string& line) {
  const std::size_t space = line.find(' ');
  return {std::stoll(line.substr(0, space)),
          space == std::string::npos ? std::string() : line.substr(space + 1)};
}

inline std::vector<TraceLine> ParseTrace(const std::string& text) {
  std::vector<TraceLine> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(ParseTraceLine(line));
  return lines;
}

// The words of the events in the trace that docs/headless.md does not list.
inline std::set<std::string_view> UndocumentedEvents(const std::vector<TraceLine>& trace) {
  std::set<std::string_view> missing;
  for (const TraceLine& line : trace) {
    if (!IsDocumentedEvent(line.event)) missing.insert(EventWord(line.event));
  }
  return missing;
}

// The next line of a script read from `position`, nullopt past its end.
inline std::optional<std::string> NextScriptLine(const std::string& script, std::size_t& position) {
  if (position >= script.size()) return std::nullopt;
  std::size_t end = script.find('\n', position);
  if (end == std::string::npos) end = script.size();
  std::string line = script.substr(position, end - position);
  position = end + 1;
  return line;
}

// Lines of a text, each available at once.
class TextLineSource : public LineSource {
 public:
  explicit TextLineSource(std::string text) : text_(std::move(text)) {}
  std::optional<std::string> Next(bool) override { return NextScriptLine(text_, position_); }

 private:
  std::string text_;
  std::size_t position_ = 0;
};

// One whole run of a program on the headless host, in-process, in a fresh
// temporary directory that is removed afterwards. Set up files or the
// machine, then Run(); look at the trace, the machine and the directory.
// The input is a script, or a responder (a player) that sees the trace as it
// is written and answers whenever the host needs the next command, or a line
// source of the caller's with a trace stream of its own.
class HeadlessRun {
 public:
  // Told each word of an undocumented event a run traced. Unset, the process
  // stops; the GoogleTest header sets it to fail the test.
  using UndocumentedReport = void (*)(std::string_view word);
  static UndocumentedReport& ReportUndocumented() {
    static UndocumentedReport report = nullptr;
    return report;
  }

  // Called with the trace so far whenever the program waits for input and
  // the host needs the next command; may answer several lines at once,
  // nullopt ends the input. Each answer is followed by "wait", so that the
  // host needs nothing more until the program next waits.
  using Responder = std::function<std::optional<std::string>(const std::vector<TraceLine>&)>;
  using Program = std::function<int(Machine&)>;

  explicit HeadlessRun(std::string script = {}, MachineConfig config = {},
                       HeadlessOptions options = {})
      : HeadlessRun(Responder{}, std::move(config), std::move(options)) {
    script_ = std::move(script);
  }

  explicit HeadlessRun(Responder responder, MachineConfig config = {}, HeadlessOptions options = {})
      : HeadlessRun(std::move(responder), nullptr, nullptr, std::move(config), std::move(options)) {
  }

  // The trace goes to `trace` only, so trace() stays empty.
  HeadlessRun(LineSource& input, std::ostream& trace, MachineConfig config = {},
              HeadlessOptions options = {})
      : HeadlessRun(Responder{}, &input, &trace, std::move(config), std::move(options)) {}

  // More script lines, e.g. "shot " + (run.directory() / "a.png").string().
  void AddScript(std::string_view lines) { script_ += lines; }

  ~HeadlessRun() { machine_.reset(); }

  HeadlessRun(const HeadlessRun&) = delete;
  HeadlessRun& operator=(const HeadlessRun&) = delete;

  // Runs the game (or another program) to its end and returns the exit code.
  // Every event it traced must be one docs/headless.md lists.
  int Run(const Program& program = RunProgram) {
    BindMachine bind(*machine_);
    ResetGameState();
    exit_code_ = host_.Finish(program(*machine_));
    if (documented_only_) {
      for (std::string_view word : UndocumentedEvents(trace())) {
        if (!ReportUndocumented()) {
          std::fprintf(stderr,
                       "the program traced \"%.*s\", which docs/headless.md does not list\n",
                       static_cast<int>(word.size()), word.data());
          std::abort();
        }
        ReportUndocumented()(word);
      }
    }
    return exit_code_;
  }

  // For the host's own tests, whose small programs trace marks of their own.
  void AllowUndocumentedEvents() { documented_only_ = false; }

  int exit_code() const { return exit_code_; }
  // Every whole line traced so far, parsed as it was written.
  const std::vector<TraceLine>& trace() const { return trace_.lines; }
  std::string trace_text() const {
    std::string text;
    for (const TraceLine& line : trace_.lines) {
      text += std::to_string(line.time_ms) + ' ' + line.event + '\n';
    }
    return text;
  }
  std::string errors() const { return errors_.str(); }
  Machine& machine() { return *machine_; }
  HeadlessHost& host() { return host_; }
  const std::filesystem::path& directory() const { return directory_.path(); }

 private:
  HeadlessRun(Responder responder, LineSource* input, std::ostream* trace, MachineConfig config,
              HeadlessOptions options)
      : trace_stream_(&trace_),
        source_(*this, std::move(responder)),
        host_(input ? *input : source_, trace ? *trace : trace_stream_, errors_,
              std::move(options)) {
    config.directory = directory_.path();
    machine_ = std::make_unique<Machine>(host_, config);
  }

  // Keeps each line of the trace as it is written, so that a responder
  // reading it at every step costs the same per line however long the run.
  struct TraceLines : std::streambuf {
    int overflow(int c) override {
      if (c == '\n') {
        lines.push_back(ParseTraceLine(partial));
        partial.clear();
      } else if (c != traits_type::eof()) {
        partial.push_back(static_cast<char>(c));
      }
      return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      for (std::streamsize i = 0; i < n; ++i) overflow(s[i]);
      return n;
    }
    std::vector<TraceLine> lines;
    std::string partial;
  };

  class Source : public LineSource {
   public:
    Source(HeadlessRun& run, Responder responder) : run_(run), responder_(std::move(responder)) {}
    std::optional<std::string> Next(bool block) override {
      if (!responder_) return NextScriptLine(run_.script_, position_);
      if (lines_.empty() && block) {
        const std::optional<std::string> answer = responder_(run_.trace());
        if (!answer) return std::nullopt;
        std::istringstream in(*answer);
        for (std::string line; std::getline(in, line);) lines_.push_back(line);
        lines_.emplace_back("wait");
      }
      if (lines_.empty()) return std::nullopt;
      std::string line = std::move(lines_.front());
      lines_.pop_front();
      return line;
    }

   private:
    HeadlessRun& run_;
    Responder responder_;
    // The first answer is wanted at the first wait.
    std::deque<std::string> lines_{"wait"};
    std::size_t position_ = 0;
  };

  TempDir directory_{"tarvo-run"};
  std::string script_;
  TraceLines trace_;
  std::ostream trace_stream_;
  std::ostringstream errors_;
  Source source_;
  HeadlessHost host_;
  std::unique_ptr<Machine> machine_;
  int exit_code_ = -1;
  bool documented_only_ = true;
};

}  // namespace tarvo::toolkit
