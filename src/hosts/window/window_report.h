#pragma once

#include <unistd.h>

namespace tarvo {

// Whether a report that ends the program needs a message box to be read: only
// when neither standard input nor standard error is a terminal, as when the
// game was started from a desktop menu and the window is all the player sees.
inline bool ReportNeedsMessageBox(int input_fd = STDIN_FILENO, int error_fd = STDERR_FILENO) {
  return isatty(input_fd) == 0 && isatty(error_fd) == 0;
}

}  // namespace tarvo
