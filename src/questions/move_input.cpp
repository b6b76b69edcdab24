#include "questions/move_input.h"

#include <cstdint>

#include "media/mouse.h"
#include "media/sounds.h"
#include "media/window_stack.h"
#include "platform/machine.h"
#include "questions/boss_screen.h"
#include "screen/answers.h"
#include "screen/prompt_line.h"
#include "state/game_state.h"

namespace tarvo {

namespace {

char KeyAt(std::size_t position) {
  return position <= G.KeyString.size() ? G.KeyString[position - 1] : char{0};
}

// The square under the pointer at a left release; the dividing lines of the
// board choose nothing.
void ReplyFromSquare() {
  const std::uint16_t x = G.MouseX;
  const std::uint16_t y = G.MouseY;
  if (x < 411 && y < 99) {
    G.Reply = KeyAt(1);
  } else if (x > 413 && y < 99) {
    G.Reply = KeyAt(2);
  } else if (x > 413 && y > 100) {
    G.Reply = KeyAt(3);
  } else if (x < 411 && y > 100) {
    G.Reply = KeyAt(4);
  }
}

void ThreeButtonMenu() {
  ReplacePrompt(13, "[Sound] [B] [Keyboard]");
  do {
    const std::uint16_t code = WaitMouseRelease();
    if (code == LeftReleased) G.Reply = 'S';
    if (code == MiddleReleased) G.Reply = 'B';
    if (code == RightReleased) G.Reply = 'K';
  } while (G.Reply != 'B' && G.Reply != 'K' && G.Reply != 'S');
  PutBackPlayPrompt();
}

// The last release of a two-button chord: left gives one letter, right the other.
void ChordEnd(int x, const char* text, char left, char right) {
  ReplacePrompt(x, text);
  do {
    const std::uint16_t code = WaitMouseRelease();
    if (code == LeftReleased) G.Reply = left;
    if (code == RightReleased) G.Reply = right;
  } while (G.Reply != left && G.Reply != right);
}

void TwoButtonChord() {
  ReplacePrompt(8, " [Snd/Kbd] [Quit/Boss] ");
  for (;;) {
    const std::uint16_t code = WaitMouseRelease();
    if (code == LeftReleased) {
      ChordEnd(8, "  [Sound]  [Keyboard]  ", 'S', 'K');
      break;
    }
    if (code == RightReleased) {
      ChordEnd(8, "    [Quit]   [Boss]    ", 'Q', 'B');
      break;
    }
  }
  PutBackPlayPrompt();
}

void ReadMouseMove() {
  const std::uint16_t code = WaitMouseRelease();
  if (code == LeftReleased) {
    ReplyFromSquare();
  } else if (code == MiddleReleased) {
    if (G.ThreeButtonMouse) ThreeButtonMenu();
  } else if (code == RightReleased) {
    if (G.ThreeButtonMouse) {
      G.Reply = 'Q';
    } else {
      TwoButtonChord();
    }
  }
}

}  // namespace

void ReadMove() {
  Display& d = PC().display;
  if (!G.MouseMode) {
    G.Reply = ReadUpperKey();
  } else {
    ReadMouseMove();
  }
  // One reply may stand for a colour as well as an option; the caller judges the colour.
  if (G.Reply == 'B') ShowBossScreen();
  // The prompt of the new mode: MouseMode changes before it is drawn.
  if (G.Reply == 'K' && G.MouseMode) {
    ShowPointer(false);
    G.MouseMode = false;
    PutBackPlayPrompt();
    SetPanelFont();
    ShowModeMessage();
  }
  if (G.Reply == 'M' && G.MousePresent) {
    ConfinePointerToBoard();
    d.SetBkColor(6);
    ShowPointer(true);
    G.MouseMode = true;
    PutBackPlayPrompt();
    SetPanelFont();
    d.SetColor(6);
    ShowModeMessage();
  }
  if (G.Reply == 'Q') G.QuitRequested = true;
  if (G.Reply == 'S') {
    G.SoundOn = !G.SoundOn;
    ShowModeMessage();
  }
}

void ShowModeMessage() {
  Display& d = PC().display;
  if (G.MouseMode) ShowPointer(false);
  OpenFramedWindow(352, 91, 472, 107);
  d.SetTextStyle(kDefaultFont, kHorizDir, 1);
  if (G.Reply == 'K') {
    d.OutTextXY(9, 5, "Keyboard Mode");
  } else if (G.Reply == 'M') {
    d.OutTextXY(21, 5, "Mouse Mode");
  } else if (G.SoundOn) {
    d.OutTextXY(29, 5, "Sound On");
  } else {
    d.OutTextXY(25, 5, "Sound Off");
  }
  if (G.SoundOn) Chirp();
  PC().Pause(1500);
  CloseWindow();
  if (G.MouseMode) ShowPointer(true);
}

}  // namespace tarvo
