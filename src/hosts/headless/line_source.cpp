#include "hosts/headless/line_source.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "hosts/common/console_stop.h"
#else
#include <poll.h>
#endif

namespace tarvo {

namespace {

volatile sig_atomic_t stop_signal = 0;

#ifdef _WIN32
// The thread that reads the input, and whether it is in a read: a console
// event cancels the read, as a signal interrupts it elsewhere.
HANDLE reader = nullptr;
std::atomic<bool> reading{false};

void NoteConsoleStop() {
  stop_signal = 1;
  for (int tries = 0; reading && tries < 200; ++tries) {
    CancelSynchronousIo(reader);
    Sleep(10);
  }
}

// Bytes can be read without waiting (or the input has ended).
bool InputWaiting(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  switch (GetFileType(handle)) {
    case FILE_TYPE_PIPE: {
      DWORD waiting = 0;
      return !PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) || waiting > 0;
    }
    case FILE_TYPE_CHAR:
      return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
    default:
      return true;
  }
}
#else
void NoteStop(int signal) { stop_signal = signal; }

bool InputWaiting(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}
#endif

void DropCarriageReturn(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

void EndInputOnStopSignals() {
#ifdef _WIN32
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &reader, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  OnConsoleStop(NoteConsoleStop);
#else
  struct sigaction action {};
  action.sa_handler = NoteStop;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read waiting for input returns, and sees the stop.
  action.sa_flags = 0;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
#endif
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
    if (!block && !InputWaiting(fd_)) return std::nullopt;
    char chunk[4096];
#ifdef _WIN32
    reading = true;
#endif
    const ssize_t n = read(fd_, chunk, sizeof chunk);
#ifdef _WIN32
    reading = false;
#endif
    // A stop signal ends the input above.
    if (n < 0 && (errno == EINTR || StopSignalled())) continue;
    if (n <= 0) {
      ended_ = true;
    } else {
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
}

}  // namespace tarvo
