#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/program_exit.h"

namespace tarvo {

class Machine;

// What the program blocks on; the headless host names it in its trace.
enum class WaitKind { Key, KeyPressed, Mouse, Line };

// Gives the emulated PC time, input and output. The machine calls it only to
// wait, trace, report and reach a terminal; a host feeds input into the
// machine's keyboard and mouse driver from inside those waits. Only the
// emulated PC (src/platform) calls it; the game calls the PC's devices.
class Host {
 public:
  virtual ~Host() = default;

  // Called once by the machine it serves, before anything else.
  virtual void Attach(Machine& machine) = 0;

  // The machine clock in microseconds. It advances by exactly the length of
  // every pause, and by the time spent waiting for input.
  virtual std::int64_t NowUs() const = 0;

  // Blocks for ms milliseconds; input that arrives meanwhile is delivered.
  virtual void Pause(std::int64_t ms) = 0;

  // Blocks until at least one input event has been delivered to the machine.
  // The caller checks its own condition again afterwards. Throws
  // WindowClosed when the player closes the window or the input ends.
  virtual void WaitForInput(WaitKind kind) = 0;

  // Called when the program opens graphics; false means there is no display
  // to show it on (the open then reports "graphics hardware not detected").
  virtual bool ProvideDisplay() = 0;

  // Console text written while no display has been opened.
  virtual void TerminalOutput(std::string_view text) = 0;

  // Every text the program writes on the console, as written.
  virtual void ConsoleText(std::string_view text) = 0;

  // A report that ends the program, one line without "tarvo: " in front,
  // e.g. "out of memory (64000 bytes wanted, 100 free)". It comes before the
  // program unwinds; one failure may bring more than one.
  virtual void ReportFatal(std::string_view message) = 0;

  // A report the player must see at once while the program goes on, one line
  // without "tarvo: " in front, e.g. that a new record could not be saved yet.
  virtual void ReportProblem(std::string_view message) = 0;

  // For a host that keeps the machine's files somewhere of its own as well
  // (the browser's storage). RefreshFile: the program is about to read the
  // file name to change it, and finds there what the host holds now.
  // KeepFile: the program has just replaced it; returns why the host could
  // not keep it, empty when it did.
  virtual void RefreshFile(std::string_view /*name*/) {}
  virtual std::string KeepFile(std::string_view /*name*/) { return {}; }

  // The texts that stand on the screen changed (Display::TextLines): a host
  // that gives them to a screen reader reads them when it next shows a frame.
  virtual void TextsChanged() {}

  // A stop signal has come and the run is about to end: a wait of the PC's
  // own (a save waiting for another program's lock) is cut short.
  virtual bool StopRequested() const { return false; }

  // One event of what the machine did, e.g. "palette 1 15". The headless
  // host writes it with the time in front; the window host may ignore it.
  virtual void Trace(std::string_view event) = 0;
};

}  // namespace tarvo
