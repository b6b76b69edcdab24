#pragma once

namespace tarvo {

// Windows: Ctrl+C and Ctrl+Break in the console, the console closed, the
// user logging off and the system shutting down call note, on a thread of
// the system's, so that the run ends as closing the window ends it. After
// the last three the system ends the process once the handler returns, so
// it returns only with the process: when the run has kept its records and
// main has returned. The handler that note is, is installed once.
void OnConsoleStop(void (*note)());

}  // namespace tarvo
