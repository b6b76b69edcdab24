#pragma once

#include <SDL.h>

namespace tarvo {

#ifdef _WIN32
// Windows has no X server: no window is on X, and there is no connection to it.
inline bool XServerRendersDirectly(SDL_Window*) { return false; }
inline bool XWindowManagerRuns(SDL_Window*) { return false; }
inline void WatchXConnection(SDL_Window*, void (*)()) {}
#else
// Questions to the X server of a window, asked through the X library SDL has
// loaded already; false when the window is not on X.
bool XServerRendersDirectly(SDL_Window* window);
bool XWindowManagerRuns(SDL_Window* window);

// From now on a broken connection to the X server (the server gone, the
// window killed) calls lost, on the thread that calls this, instead of the X
// library ending the process with exit code 1. lost must end the process.
void WatchXConnection(SDL_Window* window, void (*lost)());
#endif

}  // namespace tarvo
