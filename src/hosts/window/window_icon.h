#pragma once

struct SDL_Window;

namespace tarvo {

// Gives the window the game's icon, the board as the installed icons show it.
void SetWindowIcon(SDL_Window* window);

}  // namespace tarvo
