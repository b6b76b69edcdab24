#include "questions/level_question.h"

#include <cstdint>

#include "platform/machine.h"
#include "screen/answers.h"
#include "screen/prompt_line.h"
#include "screen/title_screen.h"
#include "state/game_state.h"
#include "state/levels.h"
#include "state/text_value.h"

namespace tarvo {

void AskLevel() {
  Display& d = PC().display;
  G.LevelPrompt = true;
  if (G.MouseMode && G.TwoButtonMouse) {
    ShowPrompt(15, " Play Level [1] [2/3] ");
  } else {
    ShowPrompt(15, "Play Level [1] [2] [3]");
  }
  AwaitAnswer("123");

  ClearPromptLine();
  SetPanelFont();
  // Text has no background: drawn again in the panel's colour, it is gone.
  d.SetColor(11);
  d.OutTextXY(110, 125, G.Level);
  DrawLevelRecords(11);

  G.Level = Text(1, G.Reply);
  const LevelFields level = ForCurrentLevel();
  G.BestText = level.BestText;
  G.HighScoreText = level.HighScoreText;
  G.ChampionText = level.ChampionText;
  G.BestValue = Val<std::int16_t>(G.BestText);

  d.SetColor(6);
  d.OutTextXY(110, 125, G.Level);
  DrawLevelRecords(9);
  G.LevelPrompt = false;
  d.SetColor(6);
}

}  // namespace tarvo
