#include "platform/machine.h"

#include "platform/host_of.h"

namespace tarvo {

namespace {
Machine* current = nullptr;
}

Machine::Machine(Host& host_in, const MachineConfig& config)
    : display(host_in, config.adapter),
      keyboard(host_in),
      speaker(host_in),
      console(host_in, display, keyboard),
      files(host_in, config.directory),
      memory(host_in, config.heap_bytes),
      random(config.seed),
      mouse(host_in, config.mouse_buttons),
      host_(host_in) {
  // Comes last, so that the host is given a machine whose devices are all built.
  host_.Attach(*this);
}

std::vector<std::string> Machine::ScreenLines() const {
  if (display.InGraphicsMode()) return display.TextLines();
  std::vector<std::string> lines;
  const auto& cells = console.Cells();
  for (int row = 0; row < Console::kRows; ++row) {
    std::string line;
    for (int column = 0; column < Console::kColumns; ++column) {
      line.push_back(
          static_cast<char>(cells[static_cast<std::size_t>(row * Console::kColumns + column)].ch));
    }
    const auto last = line.find_last_not_of(' ');
    if (last != std::string::npos) lines.push_back(line.substr(0, last + 1));
  }
  return lines;
}

void Machine::Pause(int ms) {
  if (ms > 0) host_.Pause(ms);
}

void Machine::ReportFatal(std::string_view message) { host_.ReportFatal(message); }

void Machine::ReportProblem(std::string_view message) { host_.ReportProblem(message); }

Host& HostOf(Machine& machine) { return machine.host_; }

// Needs a live BindMachine, as current is null without one.
Machine& PC() { return *current; }

// Remembers the earlier binding, so nested ones must end in reverse order.
BindMachine::BindMachine(Machine& machine) : previous_(current) { current = &machine; }

BindMachine::~BindMachine() { current = previous_; }

}  // namespace tarvo
