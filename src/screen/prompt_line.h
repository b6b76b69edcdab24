#pragma once

#include <string_view>

namespace tarvo {

// The strip of the left panel on which every one-line question stands.
inline constexpr int kPromptY = 181;

// Clears the prompt line: a solid bar (8,179)-(176,195) in colour 6; leaves that fill style set.
void ClearPromptLine();
// Sets the prompt style: the small stroked font at size 5, drawing colour 14.
void SetPromptStyle();
// Sets the 8x8 font back, in which the panel values are drawn after a question.
void SetPanelFont();
// Writes text at (x, kPromptY) in the prompt style, which it leaves set.
void ShowPrompt(int x, std::string_view text);
// Clears the prompt line, then writes text at (x, kPromptY) as ShowPrompt does.
void ReplacePrompt(int x, std::string_view text);
// Writes the play prompt for MouseMode, the mouse's buttons and MousePresent, in the style set.
void DrawPlayPrompt();
// Clears the prompt line and writes the play prompt in the prompt style, which it leaves set.
void PutBackPlayPrompt();

}  // namespace tarvo
