#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tarvo {

// Where the headless host's commands come from, one line at a time.
class LineSource {
 public:
  virtual ~LineSource() = default;
  // block false: a line only if one is already available. block true: waits
  // for the next line; nullopt at the end of input.
  virtual std::optional<std::string> Next(bool block) = 0;
};

// Termination, interrupt and hang-up from now on end the input of every
// FdLineSource, as its end would: the run then ends as if the window had been
// closed, its records saved.
void EndInputOnStopSignals();
bool StopSignalled();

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

}  // namespace tarvo
