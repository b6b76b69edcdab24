/*
 * Declares a text console that keeps its own cell grid, cursor and attribute and borrows the host,
 * display and keyboard. Hosts can poll the generation and read the cells again when it has
 * changed.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo {

class Host;
class Display;
class Keyboard;
enum class TraceEvent;

// The low four bits of attr are the foreground colour; the high four are kept apart from it.
struct ConsoleCell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
};

// The 80x25 colour text console.
class Console {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  Console(Host& host, Display& display, Keyboard& keyboard);

  void TextMode();  // 80x25 colour: leaves graphics, clears, cursor home, start attribute
  void TextColor(int color);
  void ClrScr();
  void Write(std::string_view text);
  void WriteLn(std::string_view text = {});
  std::string ReadLn();  // up to 255 characters, echoed, Backspace edits, Enter ends
  void SetDirectVideo(bool on);

  // For hosts.
  const std::array<ConsoleCell, kColumns * kRows>& Cells() const { return cells_; }
  int CursorX() const { return cursor_x_; }
  int CursorY() const { return cursor_y_; }
  std::uint64_t Generation() const { return generation_; }

 private:
  bool DrawsOnGraphics() const;
  void FollowModeSet();
  void Output(std::string_view text);
  void Put(std::uint8_t ch);
  void NewLine();
  void LineFeed();
  void Scroll();
  void EraseBack();
  void Fill(std::uint8_t attr);
  void DrawCell(int column, int row);
  void Emit(TraceEvent event, std::string_view text);

  // Held by reference, so all three must outlive the console.
  Host& host_;
  Display& display_;
  Keyboard& keyboard_;
  // Row by row: column 5 of row 2 is cell 2 * 80 + 5 = 165.
  std::array<ConsoleCell, kColumns * kRows> cells_{};
  int cursor_x_ = 0;
  int cursor_y_ = 0;
  std::uint8_t attr_ = 0x07;
  // While true, text reaches the cells but is not drawn on a graphics screen.
  bool direct_video_ = true;
  std::uint64_t mode_sets_seen_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace tarvo
