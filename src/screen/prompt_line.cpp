#include "screen/prompt_line.h"

#include "platform/machine.h"
#include "state/game_state.h"

namespace tarvo {

void ClearPromptLine() {
  Display& d = PC().display;
  d.SetFillStyle(kSolidFill, 6);
  d.Bar(8, 179, 176, 195);
}

void SetPromptStyle() {
  Display& d = PC().display;
  d.SetTextStyle(kSmallFont, kHorizDir, 5);
  d.SetColor(14);
}

void SetPanelFont() { PC().display.SetTextStyle(kDefaultFont, kHorizDir, 1); }

void ShowPrompt(int x, std::string_view text) {
  SetPromptStyle();
  PC().display.OutTextXY(x, kPromptY, text);
}

void ReplacePrompt(int x, std::string_view text) {
  ClearPromptLine();
  ShowPrompt(x, text);
}

// What the buttons or keys do during a turn. Only a present mouse, with two
// buttons or three, ever plays in mouse mode.
void DrawPlayPrompt() {
  Display& d = PC().display;
  if (G.MouseMode) {
    if (G.ThreeButtonMouse) {
      d.OutTextXY(13, kPromptY, "[Play] [Options] [Quit]");
    } else {
      d.OutTextXY(8, kPromptY, "   [Play]  [Options]   ");
    }
  } else if (G.MousePresent) {
    d.OutTextXY(16, kPromptY, "S=Snd M=Mouse Q=Quit");
  } else {
    d.OutTextXY(35, kPromptY, "S=Sound  Q=Quit");
  }
}

void PutBackPlayPrompt() {
  ClearPromptLine();
  SetPromptStyle();
  DrawPlayPrompt();
}

}  // namespace tarvo
