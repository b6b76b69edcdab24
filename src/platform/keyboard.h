#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/host.h"

namespace tarvo {

// One entry of the BIOS type-ahead buffer: the character and the scan code.
// Extended keys have character 0.
struct BiosKey {
  std::uint8_t ascii = 0;
  std::uint8_t scan = 0;
  bool operator==(const BiosKey&) const = default;
};

inline constexpr std::uint8_t kNumLockBit = 0x20;

// Physical keys that do not type a character by themselves.
enum class PcKey {
  Esc,
  Enter,
  Backspace,
  Tab,
  Space,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  Delete,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Pad0,
  Pad1,
  Pad2,
  Pad3,
  Pad4,
  Pad5,
  Pad6,
  Pad7,
  Pad8,
  Pad9,
  PadDot,
  PadPlus,
  PadMinus,
  PadStar,
  PadSlash,
  PadEnter,
  Break,
};

struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// What a BIOS delivers for a physical key, given the keyboard state byte (its
// Num Lock bit decides the keypad). Nothing for keys the BIOS ignores.
std::optional<BiosKey> TranslateKey(PcKey key, KeyModifiers mods, std::uint8_t kbstate);
// A typed character (with Ctrl: the control character) and its scan code.
std::optional<BiosKey> TranslateChar(char c, KeyModifiers mods);
// Names as in "key Enter", "key Shift+F6", "key Ctrl+Break", "key 7", "key a".
std::optional<BiosKey> ParseKeyName(std::string_view name, std::uint8_t kbstate);

class Keyboard {
 public:
  explicit Keyboard(Host& host);

  // Program side.
  char ReadKey();               // blocks; an extended key gives 0, then its scan code
  char ReadKey(WaitKind kind);  // the same, naming what the program blocks on
  bool KeyPressed() const;      // a character is ready (not taken)
  void WaitKeyPressed();        // blocks until a character is ready, without taking it
  static char UpCase(char c);
  std::uint8_t State() const { return state_; }  // BIOS byte 0040:0017
  void SetState(std::uint8_t state);
  void SetBreakCheck(bool on);
  bool BreakCheck() const { return break_check_; }

  // Host side. False when the buffer is full (the key is dropped, as a BIOS does).
  bool Push(BiosKey key);
  // Ctrl-Break: ends the program while the break check is on, else reads as 3.
  void PushBreak();

 private:
  Host& host_;
  static constexpr int kCapacity = 15;
  std::array<BiosKey, kCapacity> buffer_{};
  int head_ = 0;
  int count_ = 0;
  std::optional<std::uint8_t> pending_scan_;
  std::uint8_t state_ = 0;
  bool break_check_ = true;
};

}  // namespace tarvo
