#pragma once

#include <SDL.h>

namespace tarvo {

// Questions to the X server of a window, asked through the X library SDL has
// loaded already; false when the window is not on X.
bool XServerRendersDirectly(SDL_Window* window);
bool XWindowManagerRuns(SDL_Window* window);

}  // namespace tarvo
