#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace tarvo::toolkit {

// A host for unit tests of the emulated PC: a virtual clock, input given as
// actions that run one per wait, and the trace kept in memory.
class FakeHost : public Host {
 public:
  void Attach(Machine& machine) override { machine_ = &machine; }
  std::int64_t NowUs() const override { return now_us; }
  void Pause(std::int64_t ms) override { now_us += ms * 1000; }
  void WaitForInput(WaitKind kind) override {
    waits.push_back(kind);
    if (inputs.empty()) throw WindowClosed{};
    auto action = std::move(inputs.front());
    inputs.pop_front();
    action();
  }
  bool ProvideDisplay() override { return display_available; }
  void TerminalOutput(std::string_view text) override { terminal += text; }
  void ConsoleText(std::string_view text) override { console += text; }
  void ReportFatal(std::string_view message) override { reports.emplace_back(message); }
  void ReportProblem(std::string_view message) override { problems.emplace_back(message); }
  void Trace(std::string_view event) override { trace.emplace_back(event); }
  void TextsChanged() override { ++texts_changed; }

  Machine* machine() const { return machine_; }

  std::int64_t now_us = 0;
  bool display_available = true;
  std::deque<std::function<void()>> inputs;
  std::vector<WaitKind> waits;
  std::vector<std::string> trace;
  std::string terminal;
  std::string console;
  std::vector<std::string> reports;
  std::vector<std::string> problems;
  int texts_changed = 0;

 private:
  Machine* machine_ = nullptr;
};

}  // namespace tarvo::toolkit
