#pragma once

namespace tarvo {

void DrawTitlePanel();
void DrawScorePanel();
void DrawBoard();
void StartFlourish();
// Drawing colour 11 and solid bars in colour 11 over the score and the round number.
void EraseScoreAndSequence();

}  // namespace tarvo
