#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/mouse_driver.h"
#include "platform/program_exit.h"
#include "platform/random.h"
#include "platform/speaker.h"

namespace tarvo {

struct MachineConfig {
  Adapter adapter = Adapter::Vga;
  int mouse_buttons = 0;  // 0: no mouse driver; 2 or 3 buttons
  std::size_t heap_bytes = 16 * 1024 * 1024;
  std::optional<std::uint32_t> seed;      // none: seeded from the time of day
  std::filesystem::path directory = ".";  // the DOS current directory
};

// The emulated PC. Plain, deterministic, no clock of its own.
class Machine {
 public:
  Machine(Host& host, const MachineConfig& config);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Display display;
  Keyboard keyboard;
  Speaker speaker;
  Console console;
  Files files;
  Memory memory;
  Random random;
  MouseDriver mouse;

  // The text that stands on the screen, a line each, top to bottom, in the
  // PC's character set: the display's texts in graphics, the console's rows
  // in text mode.
  std::vector<std::string> ScreenLines() const;

  // Blocks for about ms milliseconds (exactly ms on the machine clock).
  void Pause(int ms);
  // The program's own report on its way out, e.g. that the records were not
  // saved; the host shows it where the player will see it.
  void ReportFatal(std::string_view message);
  // A problem the player must hear of at once, the program going on.
  void ReportProblem(std::string_view message);

  // For a host that has to end the program where it stands, without
  // returning through the library it is in (the display gone from under a
  // wait): the program keeps what closing the window would keep, and gives
  // the exit code. Set by the program while it runs.
  std::function<int()> end_where_it_stands;
  int EndWhereItStands() { return end_where_it_stands ? end_where_it_stands() : 0; }

 private:
  friend Host& HostOf(Machine& machine);
  Host& host_;
};

// The machine the running program uses; bound by RunProgram or a test.
Machine& PC();

class BindMachine {
 public:
  explicit BindMachine(Machine& machine);
  ~BindMachine();
  BindMachine(const BindMachine&) = delete;
  BindMachine& operator=(const BindMachine&) = delete;

 private:
  Machine* previous_;
};

}  // namespace tarvo
