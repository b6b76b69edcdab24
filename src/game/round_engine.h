#pragma once

namespace tarvo {

void PlayGame();
void PlayerTurn();

}  // namespace tarvo
