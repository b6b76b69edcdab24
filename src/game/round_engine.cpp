#include "game/round_engine.h"

namespace tarvo {

void PlayGame() {}
void PlayerTurn() {}

}  // namespace tarvo
