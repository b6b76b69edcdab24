#include "hosts/common/console_stop.h"

#include <windows.h>

#include <atomic>

namespace tarvo {

namespace {

std::atomic<void (*)()> noted{nullptr};

BOOL WINAPI TakeConsoleStop(DWORD event) {
  if (const auto note = noted.load()) note();
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The process ends when main returns, this thread with it.
    Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

void OnConsoleStop(void (*note)()) {
  if (noted.exchange(note) == nullptr) SetConsoleCtrlHandler(TakeConsoleStop, TRUE);
}

}  // namespace tarvo
