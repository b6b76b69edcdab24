#pragma once

#include <SDL.h>

namespace tarvo {

// Questions to the X server of a window, asked through the X library SDL has
// loaded already; false when the window is not on X.
bool XServerRendersDirectly(SDL_Window* window);
bool XWindowManagerRuns(SDL_Window* window);

// From now on a broken connection to the X server (the server gone, the
// window killed) no longer ends the process from inside the X library:
// XConnectionLost() tells it, so that the run ends as if the window had
// been closed, its records saved.
void WatchXConnection(SDL_Window* window);
bool XConnectionLost();

}  // namespace tarvo
