#include "hosts/headless/line_source.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace tarvo {

namespace {

void DropCarriageReturn(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

std::optional<std::string> FdLineSource::TakeLine() {
  for (;;) {
    const std::size_t newline = buffer_.find('\n', scanned_);
    scanned_ = newline == std::string::npos ? buffer_.size() : newline;
    if (skipping_) {
      start_ = newline == std::string::npos ? buffer_.size() : newline + 1;
      scanned_ = start_;
      skipping_ = newline == std::string::npos;
      if (skipping_) break;
      continue;
    }
    std::string line;
    if (newline != std::string::npos) {
      line = buffer_.substr(start_, newline - start_);
      start_ = scanned_ = newline + 1;
    } else if (scanned_ - start_ > kMaxInputLine) {
      line = buffer_.substr(start_, kMaxInputLine + 1);
      start_ = scanned_;
      skipping_ = true;
    } else if (ended_ && start_ < buffer_.size()) {
      line = buffer_.substr(start_);
      start_ = scanned_ = buffer_.size();
    } else {
      break;
    }
    DropCarriageReturn(line);
    return line;
  }
  // What has been taken goes, so that the buffer holds at most one line.
  buffer_.erase(0, start_);
  scanned_ -= start_;
  start_ = 0;
  return std::nullopt;
}

std::optional<std::string> FdLineSource::Next(bool block) {
  for (;;) {
    if (auto line = TakeLine()) return line;
    if (ended_) return std::nullopt;
    if (!block) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return std::nullopt;
    }
    char chunk[4096];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended_ = true;
    } else {
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
}

}  // namespace tarvo
