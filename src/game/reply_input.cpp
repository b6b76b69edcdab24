/*
 * Waits for the player's answers and runs the questions asked around a round. Keys and mouse
 * buttons both end up as a character in G.Reply, so the questions need not know which device was
 * used. ConfirmQuit, OfferRepeat and AskPlayAgain show a question, wait, clear the line and act on
 * the reply; the decision to quit travels back in G.QuitRequested.
 */
#include "game/reply_input.h"

#include <cstdint>
#include <string_view>

#include "game/playback.h"
#include "input/mouse.h"
#include "platform/machine.h"
#include "popups/instructions.h"
#include "shell/game_state.h"
#include "shell/levels.h"
#include "shell/prompt_line.h"
#include "shell/title_screen.h"

namespace tarvo {

namespace {

// The view leaves out the literal's closing zero, so a Reply of 0 is no answer and the wait goes
// on.
bool IsReply(char c) { return std::string_view("123NY").find(c) != std::string_view::npos; }

void LevelFromButtons(std::uint16_t code) {
  if (G.ThreeButtonMouse) {
    if (code == LeftReleased) G.Reply = '1';
    if (code == MiddleReleased) G.Reply = '2';
    if (code == RightReleased) G.Reply = '3';
  } else if (G.TwoButtonMouse) {
    if (code == LeftReleased) {
      G.Reply = '1';
    } else if (code == RightReleased) {
      // Two buttons cannot name three levels, so right asks again: left then means 2 and right 3.
      // A middle release is ignored.
      ReplacePrompt(15, "  Play Level [2] [3]  ");
      std::uint16_t second = 0;
      do {
        second = WaitMouseRelease();
      } while (second != LeftReleased && second != RightReleased);
      G.Reply = second == LeftReleased ? '2' : '3';
    }
  }
}

// The games of the level stand at the count at which the notice comes.
bool NoticeDue(int level) {
  const LevelFields fields = ForLevel(level);
  return fields.GamesAtLevel == fields.Rules.notice_at;
}

bool AnyNoticeDue() {
  for (int level = 1; level <= kLevelCount; ++level) {
    if (NoticeDue(level)) return true;
  }
  return false;
}

}  // namespace

void AwaitReply() {
  do {
    if (G.MouseMode || (G.MouseAsking && G.MousePresent)) {
      const std::uint16_t code = WaitMouseRelease();
      // Tested first, because during the level question the buttons stand for levels and not for Y
      // and N.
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
      G.Reply = ReadUpperKey();
    }
  } while (!IsReply(G.Reply));
}

void AwaitClick() {
  // A 13 left from before would end the loop at the first release, whichever button it was.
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
  SetPromptStyle();
  DrawPlayPrompt();
  if (G.MouseMode) ShowPointer(true);
  SetPanelFont();
}

void ConfirmQuit() {
  ReplacePrompt(29, "[Y] Quit Round [N]");
  AwaitAnswer("YN");
  ClearPromptLine();
  if (G.Reply == 'N') {
    G.QuitRequested = false;
    ShowPlayPrompt();
  }
}

void OfferRepeat() {
  ReplacePrompt(11, "[Y] Repeat");
  ShowPrompt(86, "Sequence [N]");
  AwaitAnswer("YN");
  ClearPromptLine();
  SetPromptStyle();
  // The pointer comes back when the replayed turn starts.
  if (G.Reply == 'Y') DrawPlayPrompt();
  SetPanelFont();
}

void AskPlayAgain() {
  ShowPrompt(29, "[Y] Play Again [N]");
  AwaitAnswer("YN");
  ClearPromptLine();
  SetPanelFont();
  if (G.Reply == 'N') {
    // Returns before the score is zeroed, so the last game's figures stay in place.
    G.QuitRequested = true;
    return;
  }
  G.QuitRequested = false;
  // One notice serves all levels that are due. Their counts are zeroed only afterwards, since
  // NoticeDue reads them; left as they are, they would bring the notice back after the next answer
  // of Y.
  if (AnyNoticeDue()) ShowNotice();
  for (int level = 1; level <= kLevelCount; ++level) {
    if (NoticeDue(level)) ForLevel(level).GamesAtLevel = 0;
  }
  // Erased before the reset, while the state still holds the old figures.
  EraseScoreAndSequence();
  ResetScoreAndSequence();
  PC().display.SetColor(6);
  DrawScoreAndSequence();
}

}  // namespace tarvo
