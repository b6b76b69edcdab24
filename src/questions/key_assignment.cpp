#include "questions/key_assignment.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "media/record_file.h"
#include "media/window_stack.h"
#include "platform/machine.h"
#include "screen/answers.h"
#include "screen/prompt_line.h"
#include "state/game_state.h"

namespace tarvo {

namespace {

// Square i of the window is square i of the board, with its key at KeyString[i].
struct KeySquare {
  int colour;
  int x1, y1, x2, y2;
  int seed_x, seed_y;
  int letter_x, letter_y;
};

constexpr std::array<KeySquare, 4> kKeySquares = {{
    {1, 21, 8, 100, 44, 22, 9, 52, 9},
    {4, 101, 8, 180, 44, 102, 9, 132, 9},
    {2, 101, 45, 180, 81, 102, 46, 132, 46},
    {3, 21, 45, 100, 81, 22, 46, 52, 46},
}};

// Palette entry 3 shows colour value 5 on the board as here.
constexpr int kMagentaValue = 5;

constexpr std::string_view kAssignableKeys = "'()*+,-./0123456789;=ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]`";

constexpr std::array<std::string_view, 16> kKeyInstructions = {
    "If you are using the keyboard for",  "input to Tarvo Kels, the keys set",
    "are 7 8 4 5 on the numeric keypad.", "To change any of the preset keys,",
    "press that color's key and then ",   "press the new key for that color.",
    "You can use any of the following:",  " ` - = [ ] \\ , . ; ' / 1-9  A-Z ",
    "but make sure that you do not use",  "any of the keys twice or the game",
    "will not run properly.  After the",  "keys are set to your liking, then",
    "press enter to continue.  You may",  "reset the keys after playing once",
    "with the keyboard.  Each time the",  "keys are changed, they are saved.",
};

// A yes/no question on the prompt line, read from the keyboard only.
void AskKeysQuestion(int x, std::string_view question) {
  ShowPrompt(x, question);
  G.Reply = 0;
  AwaitKey("YN");
  ClearPromptLine();
  SetPanelFont();
}

// The first square whose key is the reply: 1..4, or 0 for none.
std::size_t SquareOfReply() {
  for (std::size_t i = 0; i < 4 && i < G.KeyString.size(); ++i) {
    if (G.KeyString[i] == G.Reply) return i + 1;
  }
  return 0;
}

void DrawKey(const KeySquare& s, char key) {
  PC().display.OutTextXY(s.letter_x, s.letter_y, std::string_view(&key, 1));
}

void DrawKeySquares() {
  Display& d = PC().display;
  for (const KeySquare& s : kKeySquares) {
    if (s.colour == 3) d.SetPalette(3, kMagentaValue);
    d.SetFillStyle(kSolidFill, s.colour);
    d.SetColor(s.colour);
    d.Rectangle(s.x1, s.y1, s.x2, s.y2);
    d.FloodFill(s.seed_x, s.seed_y, s.colour);
  }
  d.SetTextStyle(kTriplexFont, kHorizDir, 4);
  d.SetColor(14);
  for (std::size_t i = 0; i < kKeySquares.size(); ++i) {
    DrawKey(kKeySquares[i], i < G.KeyString.size() ? G.KeyString[i] : char{0});
  }
}

// The chosen square stands empty until an assignable key comes; the scan
// code of an extended key is read and dropped.
void TakeNewKey(std::size_t i) {
  Display& d = PC().display;
  const KeySquare& s = kKeySquares[i - 1];
  d.SetColor(s.colour);
  DrawKey(s, G.Reply);
  do {
    G.Reply = ReadUpperKey();
    if (G.Reply == 0) G.ExtraReply = PC().keyboard.ReadKey();
  } while (!IsAssignableKey(G.Reply));
  d.SetColor(14);
  DrawKey(s, G.Reply);
  G.KeyString[i - 1] = G.Reply;
}

}  // namespace

bool IsAssignableKey(char c) { return kAssignableKeys.find(c) != std::string_view::npos; }

void AskResetKeys() {
  AskKeysQuestion(27, "[Y] Reset Keys [N]");
  if (G.Reply == 'Y') AssignKeys();
  G.ResetKeysAsked = true;
}

void AskRedefineKeys() {
  AskKeysQuestion(16, "[Y] Redefine Keys [N]");
  if (G.Reply == 'Y') {
    AssignKeys();
    G.KeysRedefined = true;
  }
}

void AssignKeys() {
  const Text before = G.KeyString;
  ShowPrompt(11, "Press Enter When Done");
  if (!G.KeysRedefined) ShowKeyInstructions();
  OpenFramedWindow(310, 55, 513, 144);
  DrawKeySquares();
  do {
    G.Reply = ReadUpperKey();
    const std::size_t i = SquareOfReply();
    if (i > 0) TakeNewKey(i);
  } while (G.Reply != 13);
  CloseWindow();
  ClearPromptLine();
  SetPanelFont();
  // "Each time the keys are changed, they are saved", as the instructions say.
  if (G.KeyString != before) SaveRecordNow();
}

void ShowKeyInstructions() {
  Display& d = PC().display;
  OpenFramedWindow(275, 16, 549, 182);
  d.SetTextStyle(kDefaultFont, kHorizDir, 1);
  d.SetColor(11);
  for (std::size_t k = 0; k < kKeyInstructions.size(); ++k) {
    d.OutTextXY(6, 4 + 10 * static_cast<int>(k), kKeyInstructions[k]);
  }
  AwaitKey(kEnterKey);
  CloseWindow();
}

}  // namespace tarvo
