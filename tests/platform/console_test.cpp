/*
 * Exercises the text console through its cells, cursor, trace and, in graphics mode, the pixels it
 * draws. Console, display and keyboard share one fake host: ReadLn waits in the host, a queued
 * closure pushes keys into the keyboard, and the echo lands in the cells. Two conditions steer
 * where text goes besides the cells: having opened a display keeps it off the terminal, and direct
 * video off draws it on the graphics screen.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/fonts.h"
#include "platform/keyboard.h"
#include "support/fake_host.h"

namespace tarvo {
namespace {

using toolkit::FakeHost;

class ConsoleTest : public ::testing::Test {
 protected:
  // The text of one row, trailing blanks dropped.
  std::string Row(int row) const {
    std::string text;
    for (int x = 0; x < Console::kColumns; ++x) {
      text += static_cast<char>(console.Cells()[row * Console::kColumns + x].ch);
    }
    // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the result is the
    // empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  ConsoleCell Cell(int x, int y) const { return console.Cells()[y * Console::kColumns + x]; }

  // Each wait of the program delivers the next key.
  void TypeKeys(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      // Captures the pointer by value: the list is gone when the closure runs, but the string
      // literals the tests pass live on. The name must be one that ParseKeyName knows, since its
      // result is dereferenced.
      host.inputs.push_back([this, name] { keyboard.Push(*ParseKeyName(name, kNumLockBit)); });
    }
  }

  void OpenGraphics() {
    int driver = kEgaDriver;
    int mode = 0;
    display.InitGraph(driver, mode, "");
    // A failed assertion leaves this helper alone; the calling test runs on.
    ASSERT_EQ(display.GraphResult(), kGrOk);
  }

  // Declared first because the other three are built on it and must be destroyed before it.
  FakeHost host;
  Display display{host, Adapter::Vga};
  Keyboard keyboard{host};
  Console console{host, display, keyboard};
};

TEST_F(ConsoleTest, WriteGoesToTheCursorWithTheCurrentAttribute) {
  console.Write("AB");
  console.TextColor(14);
  console.WriteLn("C");
  console.Write("D");
  EXPECT_EQ(Row(0), "ABC");
  EXPECT_EQ(Row(1), "D");
  EXPECT_EQ(Cell(0, 0).attr, 0x07);
  EXPECT_EQ(Cell(2, 0).attr, 0x0E);
  EXPECT_EQ(Cell(3, 0).attr, 0x07);  // untouched cells keep the start attribute
  EXPECT_EQ(console.CursorX(), 1);
  EXPECT_EQ(console.CursorY(), 1);
  EXPECT_EQ(host.trace, (std::vector<std::string>{R"(console "AB")", "textcolor 14",
                                                  R"(console "C\n")", R"(console "D")"}));
}

TEST_F(ConsoleTest, TraceEscapesQuotesBackslashesAndControlBytes) {
  console.Write("C:\\>\"\x01\xDB");
  EXPECT_EQ(host.trace.back(), R"(console "C:\\>\"\u0001\u00db")");
  // Seven characters were written, the fifth a quote, the sixth 0x01 and the seventh 0xDB, so the
  // control byte takes a cell and 0xDB lands in column 6.
  EXPECT_EQ(Cell(6, 0).ch, 0xDB);
}

TEST_F(ConsoleTest, TheHostGetsTheTextAsWritten) {
  console.Write("C:\\>\"\x01\xDB");
  console.WriteLn("end");
  // The literal is split because a hex escape takes in each hex digit that follows: the e of "end"
  // would otherwise join the 0xDB.
  EXPECT_EQ(host.console,
            "C:\\>\"\x01\xDB"
            "end\n");
}

TEST_F(ConsoleTest, TextWrapsAtColumnEighty) {
  console.Write(std::string(79, '.') + "xy");
  EXPECT_EQ(Cell(79, 0).ch, 'x');
  EXPECT_EQ(Row(1), "y");
  EXPECT_EQ(console.CursorX(), 1);
  EXPECT_EQ(console.CursorY(), 1);
}

TEST_F(ConsoleTest, BottomLineScrollsTheScreenUp) {
  // Twenty-four lines fill rows 0 to 23 and leave the cursor on row 24 with no scroll; the newline
  // after L24 is the first to push the rows up.
  for (int i = 0; i < 24; ++i) {
    std::string line = "L";
    line += std::to_string(i);  // "L" + ... trips a false -Wrestrict in GCC 12 at -O2
    console.WriteLn(line);
  }
  EXPECT_EQ(console.CursorY(), 24);
  EXPECT_EQ(Row(0), "L0");
  console.TextColor(14);
  console.WriteLn("L24");
  EXPECT_EQ(Row(0), "L1");
  EXPECT_EQ(Row(23), "L24");
  EXPECT_EQ(Row(24), "");
  EXPECT_EQ(Cell(0, 24).attr, 0x0E);  // the new line takes the current attribute
  EXPECT_EQ(console.CursorX(), 0);
  EXPECT_EQ(console.CursorY(), 24);
}

TEST_F(ConsoleTest, ClrScrBlanksWithTheCurrentAttribute) {
  console.WriteLn("one");
  console.Write("two");
  console.TextColor(14);
  console.ClrScr();
  EXPECT_EQ(Row(0), "");
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Cell(40, 12).attr, 0x0E);
  EXPECT_EQ(console.CursorX(), 0);
  EXPECT_EQ(console.CursorY(), 0);
  EXPECT_EQ(host.trace.back(), "clrscr");
}

TEST_F(ConsoleTest, TextModeLeavesGraphicsAndRestoresTheStartAttribute) {
  OpenGraphics();
  console.TextColor(14);
  console.Write("yellow");
  console.TextMode();
  EXPECT_FALSE(display.InGraphicsMode());
  EXPECT_EQ(Row(0), "");
  EXPECT_EQ(Cell(0, 0).attr, 0x07);
  EXPECT_EQ(console.CursorX(), 0);
  console.Write("x");
  EXPECT_EQ(Cell(0, 0).attr, 0x07);
  // The last entry is the write of "x", so the mode change is the one before it.
  EXPECT_EQ(host.trace[host.trace.size() - 2], "textmode");
}

TEST_F(ConsoleTest, ReadLnEchoesAndBackspaceRemovesTheLastCharacter) {
  console.TextColor(14);
  console.Write("C:\\>");
  // Backspace takes back the q and Left is ignored, which leaves "exit". Eight keys, one per wait,
  // give the eight Line waits below.
  TypeKeys({"e", "x", "q", "Backspace", "Left", "i", "t", "Enter"});
  EXPECT_EQ(console.ReadLn(), "exit");
  EXPECT_EQ(Row(0), "C:\\>exit");
  EXPECT_EQ(Cell(7, 0).attr, 0x0E);
  EXPECT_EQ(console.CursorX(), 0);
  EXPECT_EQ(console.CursorY(), 1);
  EXPECT_EQ(host.waits, std::vector<WaitKind>(8, WaitKind::Line));
  EXPECT_EQ(host.trace.back(), R"(read-line "exit")");
}

TEST_F(ConsoleTest, BackspaceOnAnEmptyLineLeavesThePromptAlone) {
  console.Write(">");
  TypeKeys({"Backspace", "Backspace", "Enter"});
  EXPECT_EQ(console.ReadLn(), "");
  EXPECT_EQ(Row(0), ">");
}

TEST_F(ConsoleTest, BackspaceGoesBackOverAWrappedLine) {
  console.Write(std::string(79, '-'));
  // The a lands in column 79 and the b on row 1; the two backspaces step back across the row edge,
  // so c ends in column 79 again.
  TypeKeys({"a", "b", "Backspace", "Backspace", "c", "Enter"});
  EXPECT_EQ(console.ReadLn(), "c");
  EXPECT_EQ(Cell(79, 0).ch, 'c');
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(console.CursorY(), 2);  // the echo filled row 0, so Enter left row 1 empty
}

TEST_F(ConsoleTest, ReadLnTakesAtMost255Characters) {
  // Ten of each letter, a to z: 260 characters.
  for (char c = 'a'; c <= 'z'; ++c) {
    host.inputs.push_back([this, c] {
      for (int k = 0; k < 10; ++k) keyboard.Push(*TranslateChar(c, {}));
    });
  }
  TypeKeys({"Enter"});
  const std::string line = console.ReadLn();
  ASSERT_EQ(line.size(), 255u);
  // Characters 240 to 249 are y and 250 to 254 the first five z; the last five z are dropped.
  EXPECT_EQ(line.substr(245), "yyyyyzzzzz");
  // 255 echoed characters: three full rows and 15 cells of the fourth.
  EXPECT_EQ(Row(3), std::string(10, 'y') + "zzzzz");
  EXPECT_EQ(console.CursorY(), 4);
}

TEST_F(ConsoleTest, TextReachesTheTerminalOnlyBeforeADisplayOpened) {
  console.WriteLn("Graphics error:Graphics hardware not detected");
  EXPECT_EQ(host.terminal, "Graphics error:Graphics hardware not detected\n");
  OpenGraphics();
  console.Write("in graphics");
  display.CloseGraph();
  console.Write("after");
  // Unchanged since before the display opened: closing it does not send text to the terminal
  // again.
  EXPECT_EQ(host.terminal, "Graphics error:Graphics hardware not detected\n");
}

TEST_F(ConsoleTest, ADisplayOpenedAndClosedUnseenStillKeepsTextOffTheTerminal) {
  OpenGraphics();
  display.CloseGraph();
  console.TextMode();
  console.WriteLn("bye");
  EXPECT_EQ(host.terminal, "");
  EXPECT_EQ(Row(0), "bye");
}

TEST_F(ConsoleTest, AFailedOpenLeavesTextOnTheTerminal) {
  host.display_available = false;
  int driver = kDetect;
  int mode = 0;
  display.InitGraph(driver, mode, "");
  ASSERT_NE(display.GraphResult(), kGrOk);
  console.TextMode();
  console.WriteLn("Graphics error:Graphics hardware not detected");
  EXPECT_EQ(host.terminal, "Graphics error:Graphics hardware not detected\n");
}

TEST_F(ConsoleTest, DirectVideoOffDrawsTheTextOnTheGraphicsScreen) {
  OpenGraphics();
  // Colour 5 under the text shows which pixels were written, those set to 0 included.
  display.SetFillStyle(kSolidFill, 5);
  display.Bar(0, 0, 639, 199);
  display.SetViewPort(100, 50, 300, 150, true);  // the BIOS ignores the viewport
  console.WriteLn();
  console.Write("A");  // direct video on: only the cells
  console.SetDirectVideo(false);
  console.TextColor(14);
  console.Write("A");

  display.SetViewPort(0, 0, 639, 199, true);
  const fonts::Glyph8& glyph = fonts::Glyph8x8('A');
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int expected = (glyph[y] >> (7 - x)) & 1 ? 14 : 0;
      ASSERT_EQ(display.GetPixel(8 + x, 8 + y), expected) << x << "," << y;
      // Column 0 holds the first A, written with direct video on, so its pixels keep the bar's
      // colour.
      ASSERT_EQ(display.GetPixel(x, 8 + y), 5) << x << "," << y;
    }
  }
  EXPECT_EQ(display.GetPixel(16, 8), 5);
  EXPECT_EQ(display.GetPixel(8, 16), 5);
  EXPECT_EQ(display.GetPixel(8, 7), 5);
  EXPECT_EQ(Row(1), "AA");
  EXPECT_EQ(console.CursorX(), 2);
}

TEST_F(ConsoleTest, DirectVideoOffKeepsTheProgramsViewportAndPosition) {
  OpenGraphics();
  // Clipping off and a position away from the corner differ from the defaults, so a reset instead
  // of a restore would be noticed.
  display.SetViewPort(100, 50, 300, 150, false);
  display.MoveTo(7, 9);
  console.SetDirectVideo(false);
  console.Write("IOError #5");
  const ViewPortSettings view = display.GetViewSettings();
  EXPECT_EQ(view.x1, 100);
  EXPECT_EQ(view.y1, 50);
  EXPECT_EQ(view.x2, 300);
  EXPECT_EQ(view.y2, 150);
  EXPECT_FALSE(view.clip);
  EXPECT_EQ(display.GetX(), 7);
  EXPECT_EQ(display.GetY(), 9);
}

TEST_F(ConsoleTest, DirectVideoOffScrollsTheGraphicsScreen) {
  OpenGraphics();
  display.PutPixel(3, 100, 9);
  display.PutPixel(3, 4, 9);
  console.SetDirectVideo(false);
  // Twenty-four newlines only move the cursor to row 24. The next one scrolls by one text row of 8
  // pixels, taking the pixel at y 100 to 92.
  for (int i = 0; i < 24; ++i) console.WriteLn();
  EXPECT_EQ(display.GetPixel(3, 100), 9);
  console.WriteLn();
  EXPECT_EQ(display.GetPixel(3, 92), 9);
  EXPECT_EQ(display.GetPixel(3, 100), 0);
  EXPECT_EQ(display.GetPixel(3, 4), 0);  // the top text row left the screen
}

TEST_F(ConsoleTest, GenerationGrowsOnEveryVisibleChange) {
  auto before = console.Generation();
  console.Write("a");
  EXPECT_GT(console.Generation(), before);
  before = console.Generation();
  console.ClrScr();
  EXPECT_GT(console.Generation(), before);
  before = console.Generation();
  TypeKeys({"b", "Enter"});
  console.ReadLn();
  EXPECT_GE(console.Generation(), before + 2);  // the echo, then the new line
}

}  // namespace
}  // namespace tarvo
