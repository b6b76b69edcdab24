#include "questions/name_entry.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "media/mouse.h"
#include "platform/machine.h"
#include "screen/answers.h"
#include "screen/prompt_line.h"
#include "state/game_state.h"

namespace tarvo {

namespace {

// Position 1 is a blank in the name, 2..27 the letters; 28 and 29 are shown as icons.
constexpr std::string_view NameAlphabet = "_ABCDEFGHIJKLMNOPQRSTUVWXYZ  ";
constexpr int kDeletePosition = 28;
constexpr int kEnterPosition = 29;
constexpr FillBytes DeleteIcon = {0x70, 0x30, 0x00, 0x30, 0x70, 0xF0, 0xF1, 0xF0};
constexpr FillBytes EnterIcon = {0xC1, 0xC0, 0x00, 0x00, 0x0C, 0xCC, 0xCD, 0xFF};

constexpr std::size_t kNameLength = 10;
constexpr int kNameX = 94, kNameY = 75;
constexpr int kPointerY = 82;
constexpr char kFullBlock[] = "\xDB";

void Prompt() {
  if (G.MouseMode && G.ThreeButtonMouse) {
    ReplacePrompt(11, "[A-->] [accepts] [<--Z]");
  } else if (G.MouseMode) {
    ReplacePrompt(8, "   [A-->]     [okay]   ");
  } else {
    ReplacePrompt(16, "Enter name / initials");
  }
  SetPanelFont();
}

void DrawAt(int x, int colour, std::string_view text) {
  Display& d = PC().display;
  d.SetColor(colour);
  d.OutTextXY(x, kNameY, text);
}

std::string_view LastCharacter() {
  return std::string_view(G.ChampionText).substr(G.ChampionText.size() - 1);
}

// Only a blank, a letter, Backspace or Enter counts; an extended key's scan
// code is read as a character of its own.
char ReadNameKey() {
  for (;;) {
    const char c = ReadUpperKey();
    if (c == 8 || c == 13 || c == ' ' || (c >= 'A' && c <= 'Z')) return c;
  }
}

void EnterByKeyboard() {
  int x = kNameX;
  DrawAt(x, 9, "_");
  char key = 0;
  do {
    key = ReadNameKey();
    if (key == ' ' || (key >= 'A' && key <= 'Z')) {
      DrawAt(x, 11, "_");
      DrawAt(x, 9, std::string_view(&key, 1));
      G.ChampionText += key;
      if (G.ChampionText.size() < kNameLength) {
        x += 8;
        DrawAt(x, 9, "_");
      }
    } else if (key == 8 && x > kNameX) {
      DrawAt(x, 11, "_");
      x -= 8;
      DrawAt(x, 11, LastCharacter());
      G.ChampionText.pop_back();
      DrawAt(x, 9, "_");
    } else if (key == 13) {
      DrawAt(x, 11, "_");
    }
  } while (key != 13 && G.ChampionText.size() < kNameLength);
}

// The mouse form's working values: the cursor x of the current cell (drawn
// at X - 2), the alphabet position shown there and the characters accepted.
struct MouseEntry {
  bool three_button = false;
  int X = 96;
  int p = 1;
  std::size_t n = 0;
};

void ShowIcon(int x, const FillBytes& icon) {
  Display& d = PC().display;
  d.SetColor(11);
  d.SetBkColor(11);
  d.SetFillPattern(icon, 9);
  d.Bar(x, kNameY, x + 7, kNameY + 7);
}

void ShowPosition(const MouseEntry& m) {
  Display& d = PC().display;
  if (m.p < kDeletePosition) {
    if (m.three_button) d.SetBkColor(6);
    DrawAt(m.X - 2, 9, NameAlphabet.substr(static_cast<std::size_t>(m.p - 1), 1));
  } else {
    ShowIcon(m.X - 2, m.p == kDeletePosition ? DeleteIcon : EnterIcon);
    if (!m.three_button) d.SetBkColor(6);
  }
}

void Step(MouseEntry& m, int by) {
  DrawAt(m.X - 2, 11, kFullBlock);
  m.p += by;
  if (m.p > kEnterPosition) m.p = 1;
  if (m.p < 1) m.p = kEnterPosition;
  ShowPosition(m);
}

// The pointer is held just below the current cell.
void PinPointer(const MouseEntry& m) {
  SetHorizontalRange(static_cast<std::int16_t>(m.X), static_cast<std::int16_t>(m.X));
  SetPointerPosition(static_cast<std::int16_t>(m.X), kPointerY);
}

void Accept(MouseEntry& m) {
  Display& d = PC().display;
  if (m.p < kDeletePosition) {
    if (m.p == 1) {
      DrawAt(m.X - 2, 11, "_");
      G.ChampionText += ' ';
    } else {
      G.ChampionText += NameAlphabet[static_cast<std::size_t>(m.p - 1)];
    }
    ++m.n;
    if (m.n < kNameLength) {
      m.X += 8;
      PinPointer(m);
      m.p = 1;
      DrawAt(m.X - 2, 9, "_");
    }
  }
  if (m.p == kDeletePosition && m.n > 0) {
    DrawAt(m.X - 2, 11, kFullBlock);
    m.X -= 8;
    PinPointer(m);
    DrawAt(m.X - 2, 11, LastCharacter());
    G.ChampionText.pop_back();
    --m.n;
    ShowIcon(m.X - 2, DeleteIcon);
  }
  if (m.p == kEnterPosition || m.n == kNameLength) {
    DrawAt(m.X - 2, 11, kFullBlock);
    d.SetColor(9);
    d.OutTextXY(kNameX, kNameY, G.ChampionText);
    d.SetColor(6);
    ShowPointer(false);
    ConfinePointerToBoard();
    d.SetBkColor(6);
    ShowPointer(true);
    G.ExtraReply = 13;
  }
}

// A key typed in the mouse form: a letter or blank is accepted at once,
// Backspace deletes and Enter ends the name, as if stepped to and clicked.
void TypeInMouseEntry(MouseEntry& m, char key) {
  int position = 0;
  if (key == ' ') position = 1;
  if (key >= 'A' && key <= 'Z') position = 2 + (key - 'A');
  if (key == 8) position = kDeletePosition;
  if (key == 13) position = kEnterPosition;
  if (position == 0) return;
  DrawAt(m.X - 2, 11, kFullBlock);
  m.p = position;
  ShowPosition(m);
  Accept(m);
}

void EnterByMouse() {
  MouseEntry m;
  m.three_button = G.ThreeButtonMouse;
  ShowPointer(false);
  SetHorizontalRange(static_cast<std::int16_t>(m.X), static_cast<std::int16_t>(m.X));
  SetVerticalRange(85, 85);
  SetPointerPosition(static_cast<std::int16_t>(m.X), kPointerY);
  ShowPointer(true);
  DrawAt(m.X - 2, 9, NameAlphabet.substr(0, 1));
  do {
    // The name may be typed as well as clicked (on a phone, its own keyboard).
    const std::uint16_t code = WaitMouseReleaseOrKey();
    if (PC().keyboard.KeyPressed()) TypeInMouseEntry(m, ReadUpperKey());
    if (G.ExtraReply == 13 || m.n == kNameLength) break;
    if (code == LeftReleased) {
      Step(m, 1);
    } else if (code == RightReleased) {
      if (m.three_button) {
        Step(m, -1);
      } else {
        Accept(m);
      }
    } else if (code == MiddleReleased && m.three_button) {
      Accept(m);
    }
  } while (G.ExtraReply != 13 && m.n < kNameLength);
}

}  // namespace

void EnterChampionName() {
  // Keys typed while the game read only the buttons are no part of the name.
  if (G.MouseMode) {
    while (PC().keyboard.KeyPressed()) PC().keyboard.ReadKey();
  }
  Prompt();
  G.ExtraReply = 0;
  G.ChampionText.clear();
  if (G.MouseMode) {
    EnterByMouse();
  } else {
    EnterByKeyboard();
  }
  PC().display.SetBkColor(6);
  PC().display.SetColor(6);
}

}  // namespace tarvo
