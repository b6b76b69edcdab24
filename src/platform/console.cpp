/*
 * Keeps an 80x25 grid of character and attribute cells with a cursor, and mirrors it as pixels
 * when text has to appear on a graphics screen. Written text runs through Output to Put, which
 * stores a cell, may draw it, and moves the cursor on; ReadLn echoes its keys through the same
 * Put. Both first check whether the display changed mode, because that moves the cursor home. A
 * generation counter goes up with the changes, so that a host can tell when to redraw.
 */
#include "platform/console.h"

#include <algorithm>
#include <string>

#include "platform/display.h"
#include "platform/fonts.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/trace_events.h"

namespace tarvo {

namespace {

constexpr std::uint8_t kStartAttr = 0x07;
constexpr std::size_t kMaxLine = 255;
constexpr int kCellPixels = 8;

// Runs f with the whole screen as the viewport, the way the BIOS sees it,
// and gives the program its own viewport and position back afterwards.
template <typename F>
void OnWholeScreen(Display& display, F f) {
  // Setting a viewport also moves the current position to 0,0, so the position is saved here and
  // put back last, after the old viewport.
  const ViewPortSettings view = display.GetViewSettings();
  const int x = display.GetX();
  const int y = display.GetY();
  display.SetViewPort(0, 0, display.Width() - 1, display.Height() - 1, true);
  f();
  display.SetViewPort(view.x1, view.y1, view.x2, view.y2, view.clip);
  display.MoveTo(x, y);
}

}  // namespace

Console::Console(Host& host, Display& display, Keyboard& keyboard)
    : host_(host), display_(display), keyboard_(keyboard) {}

void Console::TextMode() {
  if (display_.InGraphicsMode()) display_.EnterTextMode();
  mode_sets_seen_ = display_.ModeSets();
  attr_ = kStartAttr;
  Fill(attr_);
  host_.Trace(FormatEvent(TraceEvent::TextMode));
}

void Console::TextColor(int color) {
  // Replaces the low four bits and keeps the background bits: from 0x07, colour 14 gives 0x0E, and
  // so does 30, whose higher bit is masked off.
  attr_ = static_cast<std::uint8_t>((attr_ & 0xF0) | (color & 0x0F));
  host_.Trace(FormatEvent(TraceEvent::TextColor, color));
}

void Console::ClrScr() {
  Fill(attr_);
  host_.Trace(FormatEvent(TraceEvent::ClrScr));
}

void Console::Write(std::string_view text) {
  Emit(TraceEvent::Console, text);
  host_.ConsoleText(text);
  Output(text);
  // The terminal gets the text just as long as graphics has never been opened; closing graphics
  // later does not bring this output back.
  if (!display_.EverOpened()) host_.TerminalOutput(text);
}

void Console::WriteLn(std::string_view text) {
  std::string line(text);
  line += '\n';
  Emit(TraceEvent::Console, line);
  host_.ConsoleText(line);
  Output(line);
  if (!display_.EverOpened()) host_.TerminalOutput(line);
}

std::string Console::ReadLn() {
  FollowModeSet();
  std::string line;
  for (;;) {
    // At 255 characters further printable keys are dropped without an echo, while Backspace and
    // Enter still work. Other control codes are ignored.
    const auto c = static_cast<std::uint8_t>(keyboard_.ReadKey(WaitKind::Line));
    if (c == 13) break;
    if (c == 0) {
      keyboard_.ReadKey(WaitKind::Line);  // an extended key: drop its scan code too
    } else if (c == 8) {
      // With nothing typed, Backspace does nothing, so a prompt standing before the input cannot
      // be erased.
      if (!line.empty()) {
        line.pop_back();
        EraseBack();
      }
    } else if (c >= 0x20 && line.size() < kMaxLine) {
      line += static_cast<char>(c);
      Put(c);
      ++generation_;
    }
  }
  NewLine();
  ++generation_;
  Emit(TraceEvent::ReadLine, line);
  return line;
}

void Console::SetDirectVideo(bool on) { direct_video_ = on; }

bool Console::DrawsOnGraphics() const { return !direct_video_ && display_.InGraphicsMode(); }

// A mode set (the graphics opened or closed) put the BIOS cursor home, where
// the next text through the screen services appears.
void Console::FollowModeSet() {
  // The cell contents stay as they are; several mode sets since the last call count as one.
  if (display_.ModeSets() == mode_sets_seen_) return;
  mode_sets_seen_ = display_.ModeSets();
  cursor_x_ = 0;
  cursor_y_ = 0;
}

// A line feed also returns to column 0, and a backspace moves without erasing and stops at the
// left edge. The generation rises once per non-empty text, not per character.
void Console::Output(std::string_view text) {
  FollowModeSet();
  for (const char c : text) {
    switch (c) {
      case '\n':
        NewLine();
        break;
      case '\r':
        cursor_x_ = 0;
        break;
      case '\b':
        cursor_x_ = std::max(cursor_x_ - 1, 0);
        break;
      case '\a':
        break;
      default:
        Put(static_cast<std::uint8_t>(c));
        break;
    }
  }
  if (!text.empty()) ++generation_;
}

void Console::Put(std::uint8_t ch) {
  // The cursor is inside the grid here because the wrap below happens at once: a character in
  // column 79 of row 24 scrolls the screen immediately.
  cells_[cursor_y_ * kColumns + cursor_x_] = {ch, attr_};
  if (DrawsOnGraphics()) DrawCell(cursor_x_, cursor_y_);
  if (++cursor_x_ == kColumns) NewLine();
}

void Console::NewLine() {
  cursor_x_ = 0;
  LineFeed();
}

void Console::LineFeed() {
  if (cursor_y_ < kRows - 1) {
    ++cursor_y_;
  } else {
    Scroll();
  }
}

void Console::Scroll() {
  std::copy(cells_.begin() + kColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kColumns, cells_.end(), ConsoleCell{' ', attr_});
  if (!DrawsOnGraphics()) return;
  // The BIOS scrolls the text rows of a graphics screen by moving pixels.
  OnWholeScreen(display_, [this] {
    const int height = kRows * kCellPixels;
    const int width = kColumns * kCellPixels;
    // Rows go from top to bottom, since each reads the row eight pixels below before that one is
    // overwritten. The last eight rows, 192 to 199, become 0.
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int below = y + kCellPixels;
        display_.PutPixel(x, y, below < height ? display_.GetPixel(x, below) : 0);
      }
    }
  });
}

// Steps back across a wrapped line, from column 0 to column 79 of the row above; at the top left
// corner it changes nothing.
void Console::EraseBack() {
  if (cursor_x_ > 0) {
    --cursor_x_;
  } else if (cursor_y_ > 0) {
    --cursor_y_;
    cursor_x_ = kColumns - 1;
  } else {
    return;
  }
  cells_[cursor_y_ * kColumns + cursor_x_] = {' ', attr_};
  if (DrawsOnGraphics()) DrawCell(cursor_x_, cursor_y_);
  ++generation_;
}

void Console::Fill(std::uint8_t attr) {
  cells_.fill({' ', attr});
  cursor_x_ = 0;
  cursor_y_ = 0;
  ++generation_;
}

void Console::DrawCell(int column, int row) {
  const ConsoleCell cell = cells_[row * kColumns + column];
  const fonts::Glyph8& glyph = fonts::Glyph8x8(cell.ch);
  const int foreground = cell.attr & 0x0F;
  OnWholeScreen(display_, [&] {
    for (int y = 0; y < kCellPixels; ++y) {
      for (int x = 0; x < kCellPixels; ++x) {
        // Bit 7 is the leftmost pixel. Unset bits are painted as 0, so the new character replaces
        // the old one, and the attribute's background bits are not used.
        const bool on = (glyph[y] >> (7 - x)) & 1;
        display_.PutPixel(column * kCellPixels + x, row * kCellPixels + y, on ? foreground : 0);
      }
    }
  });
}

void Console::Emit(TraceEvent event, std::string_view text) {
  host_.Trace(FormatEvent(event, TraceText{text}));
}

}  // namespace tarvo
