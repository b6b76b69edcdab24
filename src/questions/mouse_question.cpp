#include "questions/mouse_question.h"

#include "media/mouse.h"
#include "media/sounds.h"
#include "media/window_stack.h"
#include "platform/machine.h"
#include "questions/round_questions.h"
#include "screen/answers.h"
#include "screen/prompt_line.h"
#include "state/game_state.h"

namespace tarvo {

namespace {

struct PictureText {
  int colour, x, y;
  const char* text;
};

// Drawn over one another: a bracketed Y over "Left Button" and N over "Right
// Button" with bold arrows between them.
constexpr PictureText kButtonLabels[] = {
    {2, 12, 8, "A Mouse Has Been Found."},  {5, 13, 23, "  [   ]        [   ]  "},
    {14, 13, 23, "    Y            N    "}, {4, 13, 32, "    ^            ^    "},
    {4, 13, 33, "    ^            ^    "},  {4, 12, 37, "    |            |    "},
    {4, 13, 37, "    |            |    "},  {4, 17, 47, "  Left         Right  "},
    {4, 17, 57, " Button       Button  "},
};

// A bracketed question mark for the middle button, shown only when it sounds.
constexpr PictureText kMiddleButton[] = {
    {5, 17, 50, "        [   ]         "},
    {14, 17, 50, "          ?           "},
};

// The question, then the mouse's head: ears, whiskers and two eyes (F9h is a
// small centred dot).
constexpr PictureText kMouseHead[] = {
    {9, 16, 73, "Using A Mouse To Play?"},       {15, 13, 20, "        ( )( )        "},
    {15, 13, 28, "         (  )         "},      {15, 12, 36, "        ==\\/==        "},
    {9, 13, 28, "          \xF9\xF9          "},
};

template <std::size_t N>
void DrawTexts(const PictureText (&texts)[N]) {
  Display& d = PC().display;
  for (const PictureText& t : texts) {
    d.SetColor(t.colour);
    d.OutTextXY(t.x, t.y, t.text);
  }
}

// Y plays with the mouse; N plays with the keyboard and puts the pointer away.
void TakeMouseAnswer() {
  if (G.Reply == 'Y') {
    G.MouseMode = true;
  } else {
    G.MouseMode = false;
    ShowPointer(false);
  }
}

}  // namespace

void AskUseMouse() {
  Display& d = PC().display;
  OpenFramedWindow(310, 55, 513, 144);
  d.SetTextStyle(kDefaultFont, kHorizDir, 1);
  DrawTexts(kButtonLabels);
  if (G.ThreeButtonMouse && G.SoundOn) DrawTexts(kMiddleButton);
  DrawTexts(kMouseHead);
  PC().Pause(50);
  if (G.SoundOn) Squeak();

  // Only the buttons answer: the keyboard is not read here.
  G.Reply = 0;
  do {
    G.MouseAsking = true;
    AwaitReply();
  } while (G.Reply != 'Y' && G.Reply != 'N');
  G.MouseAsking = false;
  CloseWindow();
  d.SetTextStyle(kDefaultFont, kHorizDir, 1);

  TakeMouseAnswer();
}

void AskKeepMouse() {
  ShowPrompt(27, "[Y] Keep Mouse [N]");
  // Only the buttons answer: the question comes in mouse mode only.
  G.Reply = 0;
  do {
    AwaitReply();
  } while (G.Reply != 'Y' && G.Reply != 'N');
  ClearPromptLine();
  SetPanelFont();
  TakeMouseAnswer();
  G.KeepMouseAsked = true;
}

}  // namespace tarvo
