#include "state/levels.h"

namespace tarvo {

LevelFields ForLevel(int level) {
  switch (level) {
    case 1:
      return {G.BestText1, G.HighScoreText1, G.ChampionText1, G.BestValue1,
              G.Score1,    G.GamesAtLevel1,  G.LastRepeat1,   kLevelRules[0]};
    case 2:
      return {G.BestText2, G.HighScoreText2, G.ChampionText2, G.BestValue2,
              G.Score2,    G.GamesAtLevel2,  G.LastRepeat2,   kLevelRules[1]};
    default:
      return {G.BestText3, G.HighScoreText3, G.ChampionText3, G.BestValue3,
              G.Score3,    G.GamesAtLevel3,  G.LastRepeat3,   kLevelRules[2]};
  }
}

int NamedLevel() {
  if (G.Level == "1") return 1;
  if (G.Level == "2") return 2;
  if (G.Level == "3") return 3;
  return 0;
}

// Any text but "1" and "2" names 0 or 3, and both give level 3.
LevelFields ForCurrentLevel() { return ForLevel(NamedLevel()); }

}  // namespace tarvo
