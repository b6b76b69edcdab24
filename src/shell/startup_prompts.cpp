#include "shell/startup_prompts.h"

#include "game/reply_input.h"
#include "platform/machine.h"
#include "popups/window_stack.h"
#include "shell/game_state.h"
#include "shell/prompt_line.h"

namespace tarvo {

namespace {

char ReadUpperKey() { return Keyboard::UpCase(PC().keyboard.ReadKey()); }

}  // namespace

void AskSound() {
  Display& d = PC().display;
  OpenWindow(260, 91, 380, 107, kSolidLn, 14, kNormWidth, kSolidFill, 6);
  d.SetColor(14);
  d.Line(1, 1, 1, 15);
  d.Line(119, 1, 119, 15);
  d.SetTextStyle(kDefaultFont, kHorizDir, 1);
  d.OutTextXY(9, 5, "Sound [Y/N] ?");
  do {
    G.Reply = ReadUpperKey();
  } while (G.Reply != 'N' && G.Reply != 'Y');
  if (G.Reply == 'N') G.SoundOn = false;
  PC().Pause(500);
  CloseWindow();
}

void ClickWhenReady() {
  Display& d = PC().display;
  d.SetTextStyle(kSmallFont, kHorizDir, 5);
  d.SetColor(14);
  d.OutTextXY(31, kPromptY, "Click When Ready");
  AwaitClick();
  ClearPromptLine();
  d.SetColor(14);
  if (G.ThreeButtonMouse) {
    d.OutTextXY(13, kPromptY, "[Play] [Options] [Quit]");
  } else if (G.TwoButtonMouse) {
    d.OutTextXY(8, kPromptY, "   [Play]  [Options]   ");
  }
  d.SetTextStyle(kDefaultFont, kHorizDir, 1);
  d.SetBkColor(6);
  d.SetColor(6);
}

void PressEnterToBegin() {
  Display& d = PC().display;
  d.SetTextStyle(kSmallFont, kHorizDir, 5);
  d.SetColor(14);
  d.OutTextXY(16, kPromptY, "Press Enter To Begin");
  G.Reply = 0;
  do {
    G.Reply = ReadUpperKey();
  } while (G.Reply != 13);
  ClearPromptLine();
  d.SetColor(14);
  d.SetTextStyle(kSmallFont, kHorizDir, 5);
  if (G.MousePresent) {
    d.OutTextXY(16, kPromptY, "S=Snd M=Mouse Q=Quit");
  } else {
    d.OutTextXY(35, kPromptY, "S=Sound  Q=Quit");
  }
  d.SetTextStyle(kDefaultFont, kHorizDir, 1);
  d.SetColor(6);
}

}  // namespace tarvo
