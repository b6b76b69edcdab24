#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "support/headless_run.h"

namespace tarvo::toolkit {

using Bytes = std::vector<std::uint8_t>;

// What the player saw at one wait, and what they did next.
struct Moment {
  std::size_t line = 0;  // the wait's index in the trace
  std::string wait;
  std::string next;
  Bytes page;  // the visual page
  std::array<int, 16> palette{};
  std::array<ConsoleCell, Console::kColumns * Console::kRows> cells{};
  int cursor_x = 0, cursor_y = 0;
  std::optional<std::uintmax_t> temp_size;  // "temp.scr", when a file is there

  std::string Row(int row) const {
    std::string text;
    for (int c = 0; c < Console::kColumns; ++c) {
      text += static_cast<char>(cells[row * Console::kColumns + c].ch);
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  std::uint8_t Attr(int row, int column) const {
    return cells[row * Console::kColumns + column].attr;
  }
};

// What the run's machine shows now, at the wait that ends the trace.
inline Moment Snap(HeadlessRun& run, const std::vector<TraceLine>& trace, std::string next) {
  Machine& m = run.machine();
  Moment at;
  at.line = trace.size() - 1;
  at.wait = trace.back().event;
  at.next = std::move(next);
  const std::uint8_t* p = m.display.PagePixels(m.display.GetVisualPage());
  at.page.assign(p, p + 640 * 200);
  for (int i = 0; i < 16; ++i) at.palette[i] = m.display.GetPaletteEntry(i);
  at.cells = m.console.Cells();
  at.cursor_x = m.console.CursorX();
  at.cursor_y = m.console.CursorY();
  const std::filesystem::path temp = run.directory() / "temp.scr";
  std::error_code none;  // a FIFO or directory there has no size
  if (const auto size = std::filesystem::file_size(temp, none); !none) at.temp_size = size;
  return at;
}

// Gives the commands one a wait, noting what the player saw at each; then
// the input ends (the window is closed).
class Stepper {
 public:
  explicit Stepper(std::deque<std::string> commands) : commands_(std::move(commands)) {}

  HeadlessRun::Responder Responder() {
    return [this](const std::vector<TraceLine>& trace) -> std::optional<std::string> {
      if (commands_.empty()) return std::nullopt;
      moments_.push_back(Snap(*run_, trace, commands_.front()));
      std::string command = commands_.front();
      commands_.pop_front();
      return command;
    };
  }
  void Watch(HeadlessRun& run) { run_ = &run; }
  const std::vector<Moment>& moments() const { return moments_; }

 private:
  std::deque<std::string> commands_;
  HeadlessRun* run_ = nullptr;
  std::vector<Moment> moments_;
};

}  // namespace tarvo::toolkit
