// Ends the session for the game's window as Windows does at a logoff: asks
// it (WM_QUERYENDSESSION), tells it (WM_ENDSESSION), and ends its process
// once it has answered. Exits 0 when it did all that, 2 when there was no window.
#include <windows.h>

int main() {
  const HWND window = FindWindowW(nullptr, L"Tarvo Kels");
  if (window == nullptr) return 2;
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return 2;
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000,
                      &answer);
  SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000,
                      &answer);
  // A program still there once it has answered is ended, its work lost.
  if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) TerminateProcess(process, 1);
  CloseHandle(process);
  return 0;
}
