#include "input/level_question.h"

#include <cstdint>

#include "game/reply_input.h"
#include "platform/machine.h"
#include "shell/game_state.h"
#include "shell/prompt_line.h"
#include "shell/text_value.h"

namespace tarvo {

void AskLevel() {
  Display& d = PC().display;
  G.LevelPrompt = true;
  d.SetTextStyle(kSmallFont, kHorizDir, 5);
  d.SetColor(14);
  if (G.MouseMode && G.TwoButtonMouse) {
    d.OutTextXY(15, kPromptY, " Play Level [1] [2/3] ");
  } else {
    d.OutTextXY(15, kPromptY, "Play Level [1] [2] [3]");
  }

  G.Reply = 0;
  do {
    if (G.MouseMode) {
      AwaitReply();
    } else {
      G.Reply = Keyboard::UpCase(PC().keyboard.ReadKey());
    }
  } while (G.Reply != '1' && G.Reply != '2' && G.Reply != '3');

  ClearPromptLine();
  d.SetTextStyle(kDefaultFont, kHorizDir, 1);
  // Text has no background: drawn again in the panel's colour, it is gone.
  d.SetColor(11);
  d.OutTextXY(110, 125, G.Level);
  d.OutTextXY(158, 55, G.BestText);
  d.OutTextXY(101, 65, G.HighScoreText);
  d.OutTextXY(94, 75, G.ChampionText);

  G.Level = Text(1, G.Reply);
  if (G.Level == "1") {
    G.BestText = G.BestText1;
    G.HighScoreText = G.HighScoreText1;
    G.ChampionText = G.ChampionText1;
  } else if (G.Level == "2") {
    G.BestText = G.BestText2;
    G.HighScoreText = G.HighScoreText2;
    G.ChampionText = G.ChampionText2;
  } else {
    G.BestText = G.BestText3;
    G.HighScoreText = G.HighScoreText3;
    G.ChampionText = G.ChampionText3;
  }
  G.BestValue = Val<std::int16_t>(G.BestText);

  d.SetColor(6);
  d.OutTextXY(110, 125, G.Level);
  d.SetColor(9);
  d.OutTextXY(158, 55, G.BestText);
  d.OutTextXY(101, 65, G.HighScoreText);
  d.OutTextXY(94, 75, G.ChampionText);
  G.LevelPrompt = false;
  d.SetColor(6);
}

}  // namespace tarvo
