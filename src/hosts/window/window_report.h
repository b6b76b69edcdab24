#pragma once

#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

namespace tarvo {

#ifdef _WIN32
// A console: not just any character device, as NUL is one too.
inline bool IsConsole(int fd) {
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
}
#endif

// Whether a report that ends the program needs a message box to be read: only
// when neither standard input nor standard error is a terminal, as when the
// game was started from a desktop menu and the window is all the player sees.
inline bool ReportNeedsMessageBox(int input_fd = STDIN_FILENO, int error_fd = STDERR_FILENO) {
#ifdef _WIN32
  return !IsConsole(input_fd) && !IsConsole(error_fd);
#else
  return isatty(input_fd) == 0 && isatty(error_fd) == 0;
#endif
}

}  // namespace tarvo
