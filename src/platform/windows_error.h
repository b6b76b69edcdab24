#pragma once

namespace tarvo {

// The errno number closest to a Windows error code (GetLastError), so that
// the DOS device and the reports treat both systems' failures alike.
int ErrnoOf(unsigned long windows_error);

}  // namespace tarvo
