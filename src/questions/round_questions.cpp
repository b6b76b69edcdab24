#include "questions/round_questions.h"

#include "media/mouse.h"
#include "platform/machine.h"
#include "questions/instructions.h"
#include "screen/answers.h"
#include "screen/prompt_line.h"
#include "screen/title_screen.h"
#include "state/game_state.h"
#include "state/levels.h"

namespace tarvo {

namespace {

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
    G.QuitRequested = true;
    return;
  }
  G.QuitRequested = false;
  if (AnyNoticeDue()) ShowNotice();
  for (int level = 1; level <= kLevelCount; ++level) {
    if (NoticeDue(level)) ForLevel(level).GamesAtLevel = 0;
  }
  EraseScoreAndSequence();
  ResetScoreAndSequence();
  PC().display.SetColor(6);
  DrawScoreAndSequence();
}

}  // namespace tarvo
