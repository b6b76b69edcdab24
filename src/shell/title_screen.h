#pragma once

namespace tarvo {

void DrawTitlePanel();
void DrawScorePanel();
void DrawBoard();
void StartFlourish();

}  // namespace tarvo
