#include "questions/startup_prompts.h"

#include "media/window_stack.h"
#include "platform/machine.h"
#include "questions/round_questions.h"
#include "screen/answers.h"
#include "screen/prompt_line.h"
#include "state/game_state.h"

namespace tarvo {

void AskSound() {
  Display& d = PC().display;
  OpenFramedWindow(260, 91, 380, 107);
  d.SetTextStyle(kDefaultFont, kHorizDir, 1);
  d.OutTextXY(9, 5, "Sound [Y/N] ?");
  AwaitKey("NY");
  if (G.Reply == 'N') G.SoundOn = false;
  PC().Pause(500);
  CloseWindow();
}

void ClickWhenReady() {
  Display& d = PC().display;
  ShowPrompt(31, "Click When Ready");
  AwaitClick();
  PutBackPlayPrompt();
  SetPanelFont();
  d.SetBkColor(6);
  d.SetColor(6);
}

void PressEnterToBegin() {
  ShowPrompt(16, "Press Enter To Begin");
  G.Reply = 0;
  AwaitKey(kEnterKey);
  PutBackPlayPrompt();
  SetPanelFont();
  PC().display.SetColor(6);
}

}  // namespace tarvo
