#include "hosts/headless/line_source.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace tarvo {

namespace {

volatile sig_atomic_t stop_signal = 0;

void NoteStop(int signal) { stop_signal = signal; }

void DropCarriageReturn(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

void EndInputOnStopSignals() {
  struct sigaction action {};
  action.sa_handler = NoteStop;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read waiting for input returns, and sees the stop.
  action.sa_flags = 0;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool StopSignalled() { return stop_signal != 0; }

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
    // What has not been taken yet is dropped with the rest of the input.
    if (StopSignalled() && !ended_) {
      buffer_.clear();
      start_ = scanned_ = 0;
      skipping_ = false;
      ended_ = true;
    }
    if (auto line = TakeLine()) return line;
    if (ended_) return std::nullopt;
    if (!block) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return std::nullopt;
    }
    char chunk[4096];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;  // a stop signal ends the input above
    if (n <= 0) {
      ended_ = true;
    } else {
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
}

}  // namespace tarvo
