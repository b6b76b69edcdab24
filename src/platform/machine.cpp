#include "platform/machine.h"

namespace tarvo {

namespace {
Machine* current = nullptr;
}

Machine::Machine(Host& host_in, const MachineConfig& config)
    : host(host_in),
      display(host_in, config.adapter),
      keyboard(host_in),
      speaker(host_in),
      console(host_in, display, keyboard),
      files(config.directory),
      memory(config.heap_bytes),
      random(config.seed),
      mouse(host_in, config.mouse_buttons) {
  host.Attach(*this);
}

void Machine::Pause(int ms) {
  if (ms > 0) host.Pause(ms);
}

Machine& PC() { return *current; }

BindMachine::BindMachine(Machine& machine) : previous_(current) { current = &machine; }

BindMachine::~BindMachine() { current = previous_; }

}  // namespace tarvo
