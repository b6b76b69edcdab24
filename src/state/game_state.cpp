#include "state/game_state.h"

namespace tarvo {

GameState G;

void ResetGameState() { G = GameState{}; }

}  // namespace tarvo
