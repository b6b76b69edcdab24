#include "game/reply_input.h"

#include <cstdint>
#include <string_view>

#include "game/playback.h"
#include "input/mouse.h"
#include "platform/machine.h"
#include "popups/instructions.h"
#include "shell/game_state.h"
#include "shell/prompt_line.h"
#include "shell/title_screen.h"

namespace tarvo {

namespace {

bool IsReply(char c) { return std::string_view("123NY").find(c) != std::string_view::npos; }

bool IsYesOrNo(char c) { return c == 'Y' || c == 'N'; }

void ReadUpperKey() { G.Reply = Keyboard::UpCase(PC().keyboard.ReadKey()); }

// A yes/no question of a game: the mouse answers in mouse mode, else a key.
void AwaitYesOrNo() {
  G.Reply = 0;
  do {
    if (G.MouseMode) {
      AwaitReply();
    } else {
      ReadUpperKey();
    }
  } while (!IsYesOrNo(G.Reply));
}

void PromptStyle() {
  Display& d = PC().display;
  d.SetTextStyle(kSmallFont, kHorizDir, 5);
  d.SetColor(14);
}

// The prompt that names what the buttons or keys do during a turn.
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

void LevelFromButtons(std::uint16_t code) {
  if (G.ThreeButtonMouse) {
    if (code == LeftReleased) G.Reply = '1';
    if (code == MiddleReleased) G.Reply = '2';
    if (code == RightReleased) G.Reply = '3';
  } else if (G.TwoButtonMouse) {
    if (code == LeftReleased) {
      G.Reply = '1';
    } else if (code == RightReleased) {
      ClearPromptLine();
      PromptStyle();
      PC().display.OutTextXY(15, kPromptY, "  Play Level [2] [3]  ");
      std::uint16_t second = 0;
      do {
        second = WaitMouseRelease();
      } while (second != LeftReleased && second != RightReleased);
      G.Reply = second == LeftReleased ? '2' : '3';
    }
  }
}

}  // namespace

void AwaitReply() {
  do {
    if (G.MouseMode || (G.MouseAsking && G.MousePresent)) {
      const std::uint16_t code = WaitMouseRelease();
      if (G.LevelPrompt) {
        LevelFromButtons(code);
      } else if (code == LeftReleased) {
        G.Reply = 'Y';
      } else if (code == RightReleased) {
        G.Reply = 'N';
      } else if (code == MiddleReleased && G.MouseAsking && G.SoundOn) {
        Squeak();
      }
    } else {
      ReadUpperKey();
    }
  } while (!IsReply(G.Reply));
}

void AwaitClick() {
  G.Reply = 0;
  do {
    const std::uint16_t code = WaitMouseRelease();
    const bool left_or_right = code == LeftReleased || code == RightReleased;
    if ((G.ThreeButtonMouse && (left_or_right || code == MiddleReleased)) ||
        (G.TwoButtonMouse && left_or_right)) {
      G.Reply = 13;
    }
  } while (G.Reply != 13);
}

void ShowPlayPrompt() {
  PromptStyle();
  DrawPlayPrompt();
  if (G.MouseMode) ShowPointer(true);
  PC().display.SetTextStyle(kDefaultFont, kHorizDir, 1);
}

void ConfirmQuit() {
  ClearPromptLine();
  PromptStyle();
  PC().display.OutTextXY(29, kPromptY, "[Y] Quit Round [N]");
  AwaitYesOrNo();
  ClearPromptLine();
  if (G.Reply == 'N') {
    G.QuitRequested = false;
    ShowPlayPrompt();
  }
}

void OfferRepeat() {
  Display& d = PC().display;
  ClearPromptLine();
  PromptStyle();
  d.OutTextXY(11, kPromptY, "[Y] Repeat");
  d.OutTextXY(86, kPromptY, "Sequence [N]");
  AwaitYesOrNo();
  ClearPromptLine();
  d.SetColor(14);
  // The pointer comes back when the replayed turn starts.
  if (G.Reply == 'Y') DrawPlayPrompt();
  d.SetTextStyle(kDefaultFont, kHorizDir, 1);
}

void AskPlayAgain() {
  Display& d = PC().display;
  PromptStyle();
  d.OutTextXY(29, kPromptY, "[Y] Play Again [N]");
  AwaitYesOrNo();
  ClearPromptLine();
  d.SetTextStyle(kDefaultFont, kHorizDir, 1);
  if (G.Reply == 'N') {
    G.QuitRequested = true;
    return;
  }
  G.QuitRequested = false;
  if (G.GamesAtLevel1 == 50 || G.GamesAtLevel2 == 40 || G.GamesAtLevel3 == 35) ShowNotice();
  if (G.GamesAtLevel1 == 50) G.GamesAtLevel1 = 0;
  if (G.GamesAtLevel2 == 40) G.GamesAtLevel2 = 0;
  if (G.GamesAtLevel3 == 35) G.GamesAtLevel3 = 0;
  EraseScoreAndSequence();
  G.SequenceValue = 0;
  // assign(): GCC 12 at -O2 warns falsely (-Wrestrict) on assigning a literal.
  G.ScoreText.assign(1, '0');
  G.SequenceText.assign(1, '0');
  d.SetColor(6);
  d.OutTextXY(88, 97, G.ScoreText);
  d.OutTextXY(120, 107, G.SequenceText);
}

}  // namespace tarvo
