#pragma once

namespace tarvo {

// Draws the title panel, the prompt strip and the empty score panel; leaves drawing colour 6.
void DrawTitlePanel();
// Writes the panel's labels and BestText, HighScoreText, ScoreText, SequenceText in the colour set.
void DrawScorePanel();
// Draws the board's frame and its four squares in their dark palette values; leaves colour 6.
void DrawBoard();
// Lights the squares six rounds, sounding if SoundOn (FlourishPass, FlourishStep, FlourishSquare).
void StartFlourish();
// Drawing colour 11 and solid bars in colour 11 over the score and the round number.
void EraseScoreAndSequence();
// Writes ScoreText at (88,97) and SequenceText at (120,107) in the colour set.
void DrawScoreAndSequence();
// Writes BestText, HighScoreText and ChampionText at their panel places in colour.
void DrawLevelRecords(int colour);
// Sets SequenceValue to 0 and ScoreText and SequenceText to "0" for a new game; draws nothing.
void ResetScoreAndSequence();

}  // namespace tarvo
