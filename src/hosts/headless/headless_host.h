#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/headless/line_source.h"
#include "hosts/headless/script_command.h"
#include "platform/host.h"

namespace tarvo {

// The exit code of a run whose trace could not be written whole.
inline constexpr int kTraceLostExit = 74;

struct HeadlessOptions {
  std::optional<std::filesystem::path> audio;  // WAV of the whole run, written by Finish
};

// A host on a virtual clock: input comes as commands, what the machine does
// goes out as a trace of "<ms> <event>" lines.
class HeadlessHost : public Host {
 public:
  HeadlessHost(LineSource& input, std::ostream& trace, std::ostream& errors,
               HeadlessOptions options = {});

  void Attach(Machine& machine) override;
  std::int64_t NowUs() const override { return now_us_; }
  void Pause(std::int64_t ms) override;
  void WaitForInput(WaitKind kind) override;
  bool ProvideDisplay() override { return true; }
  void TerminalOutput(std::string_view) override {}
  void ConsoleText(std::string_view) override {}
  void ReportFatal(std::string_view message) override;
  void ReportProblem(std::string_view message) override { ReportFatal(message); }
  bool StopRequested() const override { return StopSignalled(); }
  void Trace(std::string_view event) override;

  // The end of the run: traces the exit and writes the audio file. Returns the
  // code the process ends with: 1 when the audio could not be written,
  // kTraceLostExit when the trace was lost and the program ended with 0.
  int Finish(int exit_code);

 private:
  void ReadAhead();
  bool ReadBlocking();
  void AddLine(std::string line);
  const ScriptCommand& Head();
  // Carries out the head command; true when it gave the machine input.
  bool CarryOut();
  void Report(int line, const std::string& message);
  [[noreturn]] void Fail(int line, const std::string& message);
  // A failed write of the trace is the window closing.
  void CheckTrace();

  LineSource& input_;
  std::ostream& trace_;
  std::ostream& errors_;
  HeadlessOptions options_;
  Machine* machine_ = nullptr;
  std::int64_t now_us_ = 0;
  std::int64_t last_command_us_ = 0;
  int line_number_ = 0;
  bool input_ended_ = false;
  bool closed_ = false;
  bool reported_ = false;  // a mistyped line has been reported
  bool trace_lost_ = false;
  int trace_error_ = 0;  // errno when the trace was lost
  std::deque<ScriptCommand> pending_;
};

}  // namespace tarvo
