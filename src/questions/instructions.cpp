#include "questions/instructions.h"

#include <array>
#include <string>
#include <string_view>

#include "media/mouse.h"
#include "media/sounds.h"
#include "media/window_stack.h"
#include "platform/machine.h"
#include "screen/answers.h"
#include "screen/prompt_line.h"
#include "state/game_state.h"

namespace tarvo {

namespace {

struct InstructionLine {
  int colour;
  std::string_view text;
};

// Both pages: lines at x = 1, y = 9, 18, ..., 180 of the window.
constexpr std::array<std::string_view, 20> kPageOne = {
    "  This game is based on the electronic game TARVO. The ",
    "  object of the game is quite simple.  Four colored    ",
    "  squares are on the screen.  The computer will ran-   ",
    "  domly choose a square to blink and beep.  Now it is  ",
    "  your turn.  You must select the same colored square  ",
    "  by pressing the key assigned to that square.  Each   ",
    "  time you get it right, the computer will repeat the  ",
    "  set of colored squares and add one more square. You  ",
    "  must enter the same sequence but each time a new     ",
    "  square is added, it becomes more difficult to remem- ",
    "  ber the sequence.  If you miss a square during play, ",
    "  the game is over and you can play again.  However,   ",
    "  depending at which level you're playing, you might  ",
    "  get the chance to repeat the sequence if you have    ",
    "  reached particular sequence counts.  Level two will  ",
    "  not repeat a color back to back, and level three is  ",
    "  like level one except much faster. The keys for play ",
    "  are         on the keypad unless changed previously. ",
    "  If a mouse is detected, use buttons for input. There ",
    "  is no time limit & this version has no definite end. ",
};
constexpr std::string_view kKeysOverlay = "      7 8 4 5                                          ";
constexpr std::array<InstructionLine, 20> kPageTwo = {{
    {1, "  If using a mouse, click on the left button to select "},
    {1, "  colored square, click the middle button for options, "},
    {1, "  and click the right button to quit.  If you have a   "},
    {1, "  two-button mouse, click the right for all options.   "},
    {1, "  Numlock key will activate for keypad use.  When you  "},
    {1, "  reach the highest sequence count, you can enter your "},
    {1, "  name or initials, upto ten characters.  If using the "},
    {1, "  keyboard, press the backspace key to erase any wrong "},
    {1, "  characters.  If playing with a mouse, use the left   "},
    {1, "  and right buttons to change characters, backspace or "},
    {1, "  to okay them, and use the middle button to enter it. "},
    {1, "  If you are using a two-button mouse, the left button "},
    {1, "  changes the option, and the right button selects it. "},
    {1, "  The highest sequence, score and name will always be  "},
    {1, "  saved as well as keyboard settings for playing later."},
    {4, "  Keyboard options:  B=Boss, M=Mouse, S=Sound, Q=Quit  "},
    {2, "  3-button mouse: Left=Select Color Block, Right=Quit, "},
    {2, "   Mid/Lt=Sound On/Off, Mid/Mid=Boss, Mid/Rt=Keyboard  "},
    {5, "  2-button mouse:  Left=same above,  Rt/Lft/Lft=Sound, "},
    {5, "   Rt/Lft/Rt=Keyboard,  Rt/Rt/Lft=Quit,  Rt/Rt/Rt=Boss "},
}};
// Rows 1 to 13 of the notice at y = 4, 13, ..., 112; the two columns of rows
// 14 to 17 at y = 122, 131, 140, 149.
constexpr std::array<std::string_view, 13> kNoticeParagraph = {
    "You must be enjoying this game so far!", "This is a new port of Tarvo Kels, the ",
    "DOS memory game, to today's computers.", "An emulated PC runs the game as the  ",
    "old one did, square for square, tone  ", "for tone.  It is free software under  ",
    "the MIT licence: you may use, copy,   ", "change, merge, publish and share it,  ",
    "free of charge, as long as the licence", "notice goes with every copy.  There is",
    "nothing to pay and nothing to order:  ", "pass it on to whoever likes it.  Your ",
    "best sequences, scores, names and keys",
};
// Words true wherever the game runs: in a window, headless, in a browser.
constexpr std::array<std::string_view, 4> kNoticeLeft = {
    "are saved in tarvo1.hgh               ",
    "and kept for the next                 ",
    "time you play.                        ",
    "Come back and beat them!              ",
};
constexpr std::array<std::string_view, 3> kNoticeRight = {
    "                        Questions or  ",
    "                        ideas? See    ",
    "                        its notes.    ",
};
constexpr std::string_view kNoticeThanks = "                           Thank you! ";
constexpr int kRowStep = 9;

// A page is left by Enter in keyboard mode, by any mouse button in mouse mode.
void AwaitPageEnd() {
  do {
    if (G.MouseMode) {
      AwaitClick();
    } else {
      G.Reply = ReadUpperKey();
    }
  } while (G.Reply != 13);
}

void WriteRows(const auto& rows, int colour, int first_y) {
  Display& d = PC().display;
  d.SetColor(colour);
  int y = first_y;
  for (const std::string_view row : rows) {
    d.OutTextXY(11, y, row);
    y += kRowStep;
  }
}

}  // namespace

void AskInstructions() {
  ShowPrompt(22, "[Y] Instructions [N]");
  AwaitAnswer("YN");
  ClearPromptLine();
  SetPanelFont();
  if (G.Reply == 'Y') ShowInstructions();
}

void ShowInstructions() {
  Display& d = PC().display;
  if (G.MouseMode) {
    ShowPrompt(35, "Click Any Button");
  } else {
    ShowPrompt(11, "Press Enter When Done");
  }
  // White inside, unlike the framed windows, with side lines that run into the frame.
  OpenWindow(189, 2, 635, 197, kSolidLn, 14, kNormWidth, kSolidFill, 15);
  d.Line(1, 1, 1, 196);
  d.Line(445, 1, 445, 196);
  d.SetTextStyle(kDefaultFont, kHorizDir, 1);
  d.SetColor(1);
  int y = kRowStep;
  for (const std::string_view line : kPageOne) {
    d.OutTextXY(1, y, line);
    if (y == 162) {
      d.SetColor(4);
      d.OutTextXY(1, y, kKeysOverlay);
      d.SetColor(1);
    }
    y += kRowStep;
  }
  AwaitPageEnd();

  // Position 0 of every line is a blank: positions 1 to 54 are wiped.
  const std::string wipe = " " + std::string(54, '\xDB');
  y = kRowStep;
  for (const InstructionLine& line : kPageTwo) {
    d.SetColor(15);
    d.OutTextXY(1, y, wipe);
    d.SetColor(line.colour);
    d.OutTextXY(1, y, line.text);
    y += kRowStep;
  }
  AwaitPageEnd();
  CloseWindow();
  ClearPromptLine();
}

void ShowNotice() {
  Display& d = PC().display;
  if (G.MouseMode) ShowPointer(false);
  ReplacePrompt(23, "Please Read Window ");
  OpenFramedWindow(250, 19, 573, 179);
  d.Rectangle(4, 2, 319, 158);
  d.Line(5, 2, 5, 158);
  d.Line(318, 2, 318, 158);
  d.SetColor(6);
  d.Rectangle(2, 1, 321, 159);
  d.Line(3, 1, 3, 159);
  d.Line(320, 1, 320, 159);
  d.SetTextStyle(kDefaultFont, kHorizDir, 1);
  WriteRows(kNoticeParagraph, 11, 4);
  WriteRows(kNoticeLeft, 14, 122);
  WriteRows(kNoticeRight, 2, 122);
  d.SetColor(4);
  d.OutTextXY(11, 149, kNoticeThanks);
  if (G.SoundOn) Chirp();
  if (G.MouseMode) {
    AwaitClick();
  } else {
    PC().keyboard.WaitKeyPressed();
  }
  CloseWindow();
  ClearPromptLine();
  SetPanelFont();
}

}  // namespace tarvo
