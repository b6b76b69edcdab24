#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/host.h"
#include "platform/picture.h"

namespace tarvo {

// Where the headless host's commands come from, one line at a time.
class LineSource {
 public:
  virtual ~LineSource() = default;
  // block false: a line only if one is already available. block true: waits
  // for the next line; nullopt at the end of input.
  virtual std::optional<std::string> Next(bool block) = 0;
};

// A file descriptor such as standard input; read-ahead takes only what has
// already arrived. Each byte is looked at once, and an overlong line is kept
// only up to one byte past kMaxInputLine, so that the host can reject it.
class FdLineSource : public LineSource {
 public:
  explicit FdLineSource(int fd) : fd_(fd) {}
  std::optional<std::string> Next(bool block) override;

 private:
  std::optional<std::string> TakeLine();
  int fd_;
  std::string buffer_;
  std::size_t start_ = 0;    // where the next line begins in buffer_
  std::size_t scanned_ = 0;  // no newline from start_ up to here
  bool skipping_ = false;    // the rest of an overlong line is being dropped
  bool ended_ = false;
};

// The longest command line the headless host takes, in bytes.
inline constexpr std::size_t kMaxInputLine = 64 * 1024;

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
  void Trace(std::string_view event) override;

  // The end of the run: traces the exit and writes the audio file. Returns the
  // code the process ends with: 1 when the audio could not be written,
  // kTraceLostExit when the trace was lost and the program ended with 0.
  int Finish(int exit_code);

 private:
  struct Command {
    enum class Verb { Key, Break, Text, Move, Press, Release, Shot, Dump, Close };
    int line = 0;
    std::string error;  // what is wrong with a mistyped line
    std::optional<std::int64_t> after_ms;
    Verb verb = Verb::Close;
    std::string arg;  // key name, text or file
    int x = 0, y = 0;
    bool placed = false;  // a release at (x, y)
    std::uint16_t bits = 0;
  };
  static Command Parse(std::string_view text, bool nested);
  void ReadAhead();
  bool ReadBlocking();
  void AddLine(std::string line);
  const Command& Head();
  // Carries out the head command; true when it gave the machine input.
  bool CarryOut();
  void Report(int line, const std::string& message);
  [[noreturn]] void Fail(int line, const std::string& message);
  bool WriteAudio(const std::filesystem::path& path, std::string* reason) const;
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
  std::deque<Command> pending_;
};

// Writes an image as an 8-bit RGB PNG; false (with errno-style reason in
// *reason) when the file cannot be written.
bool WritePng(const RgbImage& image, const std::filesystem::path& path, std::string* reason);

}  // namespace tarvo
