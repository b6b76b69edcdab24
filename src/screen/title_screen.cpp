#include "screen/title_screen.h"

#include <array>

#include "media/playback.h"
#include "platform/machine.h"
#include "state/game_state.h"

namespace tarvo {

namespace {

struct Square {
  int colour;
  int x1, y1, x2, y2;
};

// In clockwise order from the top left; each is filled in its own palette index.
constexpr std::array<Square, 4> kSquares = {{
    {1, 190, 3, 410, 98},
    {4, 414, 3, 634, 98},
    {2, 414, 101, 634, 196},
    {3, 190, 101, 410, 196},
}};

}  // namespace

void DrawTitlePanel() {
  Display& d = PC().display;
  d.SetColor(6);
  d.Rectangle(2, 1, 182, 198);
  d.Rectangle(3, 2, 181, 197);
  d.Line(180, 3, 180, 196);
  d.Line(4, 196, 4, 3);

  d.SetFillStyle(kSolidFill, 6);
  d.Rectangle(5, 3, 179, 51);
  d.FloodFill(6, 4, 6);
  d.Rectangle(5, 176, 179, 196);
  d.FloodFill(6, 177, 6);

  d.SetColor(11);
  d.Rectangle(6, 3, 178, 49);
  d.Line(7, 3, 7, 49);
  d.Line(177, 3, 177, 49);
  d.Rectangle(6, 178, 178, 196);
  d.Line(7, 178, 7, 196);
  d.Line(177, 178, 177, 196);

  d.SetFillStyle(kSolidFill, 11);
  d.Rectangle(5, 52, 179, 175);
  d.FloodFill(6, 53, 11);

  d.SetTextStyle(kTriplexFont, kHorizDir, 3);
  d.SetColor(14);
  d.OutTextXY(17, 3, "T A R V O");
  d.OutTextXY(25, 22, "K E L S . . .");

  d.SetTextStyle(kTriplexFont, kHorizDir, 1);
  d.SetColor(9);
  d.OutTextXY(12, 153, "Vendrill Software");

  d.SetTextStyle(kDefaultFont, kHorizDir, 1);
  d.SetColor(6);
}

void DrawScorePanel() {
  Display& d = PC().display;
  d.OutTextXY(10, 55, "Highest Sequence");
  d.OutTextXY(147, 55, "#");
  d.OutTextXY(10, 65, "High Score:");
  d.OutTextXY(10, 75, "scored by:");
  d.OutTextXY(37, 97, "Score:");
  d.OutTextXY(37, 107, "Sequence #");
  d.OutTextXY(62, 125, "Level ");
  d.OutTextXY(20, 135, "1=Easier  2=Harder");
  d.OutTextXY(24, 145, "  3=Challenging   ");

  d.OutTextXY(158, 55, G.BestText);
  d.OutTextXY(101, 65, G.HighScoreText);
  DrawScoreAndSequence();
}

void DrawScoreAndSequence() {
  Display& d = PC().display;
  d.OutTextXY(88, 97, G.ScoreText);
  d.OutTextXY(120, 107, G.SequenceText);
}

void DrawLevelRecords(int colour) {
  Display& d = PC().display;
  d.SetColor(colour);
  d.OutTextXY(158, 55, G.BestText);
  d.OutTextXY(101, 65, G.HighScoreText);
  d.OutTextXY(94, 75, G.ChampionText);
}

void ResetScoreAndSequence() {
  G.SequenceValue = 0;
  // assign(): GCC 12 at -O2 warns falsely (-Wrestrict) on assigning a literal.
  G.ScoreText.assign(1, '0');
  G.SequenceText.assign(1, '0');
}

void EraseScoreAndSequence() {
  Display& d = PC().display;
  d.SetColor(11);
  d.SetFillStyle(kSolidFill, 11);
  d.Bar(86, 96, 140, 106);
  // Wide enough for a round number of three 8x8 digits at x 120..143.
  d.Bar(118, 106, 143, 116);
}

void DrawBoard() {
  Display& d = PC().display;
  d.SetColor(14);
  d.Rectangle(0, 0, 639, 199);
  d.Line(1, 199, 1, 0);
  d.Line(638, 0, 638, 199);

  d.SetFillStyle(kSolidFill, 14);
  d.Rectangle(183, 0, 186, 199);
  d.FloodFill(184, 1, 14);

  d.SetColor(6);
  d.Rectangle(187, 1, 637, 198);
  d.Rectangle(188, 2, 636, 197);
  d.Line(189, 1, 189, 198);
  d.Line(635, 1, 635, 198);
  d.Line(188, 99, 637, 99);
  d.Line(188, 100, 637, 100);
  d.Line(411, 1, 411, 198);
  d.Line(412, 1, 412, 198);
  d.Line(413, 1, 413, 198);

  for (const Square& s : kSquares) {
    if (s.colour == 3) d.SetPalette(3, DarkValue(3));
    d.SetFillStyle(kSolidFill, s.colour);
    d.SetColor(s.colour);
    d.Rectangle(s.x1, s.y1, s.x2, s.y2);
    d.FloodFill(s.x1 + 1, s.y1 + 1, s.colour);
  }

  d.SetColor(6);
}

void StartFlourish() {
  Display& d = PC().display;
  PC().Pause(800);
  for (G.FlourishPass = 1; G.FlourishPass <= 6; ++G.FlourishPass) {
    const bool clockwise = G.FlourishPass <= 3;
    for (G.FlourishStep = 1; G.FlourishStep <= 4; ++G.FlourishStep) {
      G.FlourishSquare = static_cast<std::int16_t>(clockwise ? kSquares[G.FlourishStep - 1].colour
                                                             : PC().random.Next(4) + 1);
      const int k = G.FlourishSquare;
      d.SetPalette(k, 15);
      PC().Pause(clockwise ? 75 : 50);
      d.SetPalette(k, DarkValue(k));
      if (G.SoundOn) PC().speaker.Tone(static_cast<unsigned>(75 * k));
      PC().Pause(65);
      PC().speaker.Silence();
    }
  }
}

}  // namespace tarvo
