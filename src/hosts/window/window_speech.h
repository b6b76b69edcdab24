#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "hosts/window/screen_speech.h"

namespace tarvo {

class Machine;

// Reads the screen out through the speech service (speech-dispatcher, at
// the address SPEECHD_ADDRESS names, started when it is not running), on a
// thread of its own: neither connecting nor a slow service holds the game.
// Without a service, or when it goes away, one warning on standard error and
// the game plays on silent.
class WindowSpeech {
 public:
  WindowSpeech();
  // What is still to be sent has a moment to go before the connection closes.
  ~WindowSpeech();
  WindowSpeech(const WindowSpeech&) = delete;
  WindowSpeech& operator=(const WindowSpeech&) = delete;

  // The screen's texts may have changed: says what there is to say of them now.
  void Look(const Machine& machine);

  struct Shared;

 private:
  ScreenSpeech screen_;
  std::optional<std::uint64_t> console_;  // the console's generation at a look in text mode
  std::shared_ptr<Shared> shared_;
};

}  // namespace tarvo
