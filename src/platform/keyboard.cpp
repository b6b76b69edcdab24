/*
 * Turns key names, physical keys and characters into BIOS pairs of character and scan code, and
 * queues such pairs in a ring buffer for the program. ParseKeyName strips the modifier prefixes
 * and leaves the rest to TranslateChar or TranslateKey. Push adds at the end of the buffer and
 * ReadKey takes from its head, spreading an extended key over two calls by way of pending_scan_.
 * With nothing to read, the program's side waits in the host and goes on once a key has been
 * pushed meanwhile.
 */
#include "platform/keyboard.h"

#include <string>
#include <utility>

#include "platform/program_exit.h"
#include "platform/trace_events.h"

namespace tarvo {

namespace {

// Character 0 is the mark of an extended key, which ReadKey tests to know that a scan code must
// follow.
constexpr BiosKey Extended(std::uint8_t scan) { return {0, scan}; }

// Scan codes of the US layout for the printable characters 32..126, the
// shifted character sharing its key's code.
std::uint8_t CharScan(char c) {
  // The position in a row is added to the row's first scan code, so the order of the characters
  // matters: 'd' is at index 2 of the third row and gives 1Eh + 2 = 20h.
  static constexpr std::string_view kRows[] = {
      "1234567890-=",
      "qwertyuiop[]",
      "asdfghjkl;'`",
      "\\zxcvbnm,./",
  };
  // Must match kRows column by column, since both use the same first scan code.
  static constexpr std::string_view kShifted[] = {
      "!@#$%^&*()_+",
      "QWERTYUIOP{}",
      "ASDFGHJKL:\"~",
      "|ZXCVBNM<>?",
  };
  static constexpr std::uint8_t kFirstScan[] = {0x02, 0x10, 0x1E, 0x2B};
  if (c == ' ') return 0x39;
  for (int row = 0; row < 4; ++row) {
    for (std::string_view keys : {kRows[row], kShifted[row]}) {
      const auto at = keys.find(c);
      if (at != std::string_view::npos) return static_cast<std::uint8_t>(kFirstScan[row] + at);
    }
  }
  // No key types this character; TranslateChar takes 0 as a refusal.
  return 0;
}

// The two strings run in parallel: '7' is at index 7 of kPlain, and index 7 of kShift is '&'.
// Characters that are not in kPlain, capitals among them, come back unchanged.
char Shifted(char c) {
  static constexpr std::string_view kPlain = "`1234567890-=[]\\;',./";
  static constexpr std::string_view kShift = "~!@#$%^&*()_+{}|:\"<>?";
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  const auto at = kPlain.find(c);
  return at == std::string_view::npos ? c : kShift[at];
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Cursor and editing keys: plain scan code and the scan code with Ctrl.
struct CursorCodes {
  std::uint8_t plain;
  std::uint8_t ctrl;
};

// Holds codes for the ten cursor and editing keys only. Callers keep other keys away: TranslateKey
// calls it from those cases alone, and PadKey handles Pad5 itself.
CursorCodes Cursor(PcKey key) {
  switch (key) {
    case PcKey::Up:
      return {0x48, 0x8D};
    case PcKey::Down:
      return {0x50, 0x91};
    case PcKey::Left:
      return {0x4B, 0x73};
    case PcKey::Right:
      return {0x4D, 0x74};
    case PcKey::Home:
      return {0x47, 0x77};
    case PcKey::End:
      return {0x4F, 0x75};
    case PcKey::PageUp:
      return {0x49, 0x84};
    case PcKey::PageDown:
      return {0x51, 0x76};
    case PcKey::Insert:
      return {0x52, 0x92};
    case PcKey::Delete:
      return {0x53, 0x93};
    default:
      return {0, 0};
  }
}

// The cursor key that shares a keypad key (Pad5 has none: its own code).
PcKey PadCursor(int digit) {
  // Indexed by the digit, 0 to 9, without a check; the caller must keep to that range.
  static constexpr PcKey kKeys[] = {
      PcKey::Insert, PcKey::End,   PcKey::Down, PcKey::PageDown, PcKey::Left,
      PcKey::Pad5,   PcKey::Right, PcKey::Home, PcKey::Up,       PcKey::PageUp,
  };
  return kKeys[digit];
}

// n runs from 1 to 12. F1 to F10 have consecutive codes in each modifier's block, while F11 and
// F12 have blocks of their own. With several modifiers held, Alt wins over Ctrl and Ctrl over
// Shift. Shift+F6 gives 54h + 5 = 59h, Ctrl+F12 gives 89h + 1 = 8Ah.
std::optional<BiosKey> FunctionKey(int n, KeyModifiers mods) {
  if (n <= 10) {
    const int base = mods.alt ? 0x68 : mods.ctrl ? 0x5E : mods.shift ? 0x54 : 0x3B;
    return Extended(static_cast<std::uint8_t>(base + n - 1));
  }
  const int base = mods.alt ? 0x8B : mods.ctrl ? 0x89 : mods.shift ? 0x87 : 0x85;
  return Extended(static_cast<std::uint8_t>(base + n - 11));
}

std::optional<BiosKey> PadKey(int digit, KeyModifiers mods, std::uint8_t kbstate) {
  static constexpr std::uint8_t kDigitScan[] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                                0x4C, 0x4D, 0x47, 0x48, 0x49};
  const PcKey cursor = PadCursor(digit);
  // Ctrl is looked at first, so Num Lock and Shift make no difference with it.
  if (mods.ctrl) {
    return Extended(cursor == PcKey::Pad5 ? std::uint8_t{0x8F} : Cursor(cursor).ctrl);
  }
  // Shift turns the keypad the other way, as on the real keyboard.
  const bool digits = ((kbstate & kNumLockBit) != 0) != mods.shift;
  // The scan code is the same either way and only the character differs: with Num Lock on, Pad7
  // gives '7' and 47h, and Shift+Pad7 gives 0 and 47h.
  if (digits) return BiosKey{static_cast<std::uint8_t>('0' + digit), kDigitScan[digit]};
  return Extended(kDigitScan[digit]);
}

struct KeyName {
  std::string_view name;
  PcKey key;
};

constexpr KeyName kKeyNames[] = {
    {"Enter", PcKey::Enter},
    {"Esc", PcKey::Esc},
    {"Backspace", PcKey::Backspace},
    {"Tab", PcKey::Tab},
    {"Space", PcKey::Space},
    {"Up", PcKey::Up},
    {"Down", PcKey::Down},
    {"Left", PcKey::Left},
    {"Right", PcKey::Right},
    {"Home", PcKey::Home},
    {"End", PcKey::End},
    {"PgUp", PcKey::PageUp},
    {"PgDn", PcKey::PageDown},
    {"Ins", PcKey::Insert},
    {"Del", PcKey::Delete},
    {"F1", PcKey::F1},
    {"F2", PcKey::F2},
    {"F3", PcKey::F3},
    {"F4", PcKey::F4},
    {"F5", PcKey::F5},
    {"F6", PcKey::F6},
    {"F7", PcKey::F7},
    {"F8", PcKey::F8},
    {"F9", PcKey::F9},
    {"F10", PcKey::F10},
    {"F11", PcKey::F11},
    {"F12", PcKey::F12},
    {"Pad0", PcKey::Pad0},
    {"Pad1", PcKey::Pad1},
    {"Pad2", PcKey::Pad2},
    {"Pad3", PcKey::Pad3},
    {"Pad4", PcKey::Pad4},
    {"Pad5", PcKey::Pad5},
    {"Pad6", PcKey::Pad6},
    {"Pad7", PcKey::Pad7},
    {"Pad8", PcKey::Pad8},
    {"Pad9", PcKey::Pad9},
    {"PadDot", PcKey::PadDot},
    {"PadPlus", PcKey::PadPlus},
    {"PadMinus", PcKey::PadMinus},
    {"PadStar", PcKey::PadStar},
    {"PadSlash", PcKey::PadSlash},
    {"PadEnter", PcKey::PadEnter},
};

}  // namespace

std::optional<BiosKey> TranslateKey(PcKey key, KeyModifiers mods, std::uint8_t kbstate) {
  switch (key) {
    case PcKey::Esc:
      return BiosKey{27, 0x01};
    case PcKey::Enter:
      return BiosKey{13, 0x1C};
    case PcKey::Backspace:
      return BiosKey{8, 0x0E};
    case PcKey::Tab:
      // Shift+Tab keeps the scan code of Tab but has character 0, which is how the program tells
      // the two apart.
      return mods.shift ? Extended(0x0F) : BiosKey{9, 0x0F};
    case PcKey::Space:
      return BiosKey{32, 0x39};
    case PcKey::Up:
    case PcKey::Down:
    case PcKey::Left:
    case PcKey::Right:
    case PcKey::Home:
    case PcKey::End:
    case PcKey::PageUp:
    case PcKey::PageDown:
    case PcKey::Insert:
    case PcKey::Delete: {
      const CursorCodes codes = Cursor(key);
      return Extended(mods.ctrl ? codes.ctrl : codes.plain);
    }
    case PcKey::F1:
    case PcKey::F2:
    case PcKey::F3:
    case PcKey::F4:
    case PcKey::F5:
    case PcKey::F6:
    case PcKey::F7:
    case PcKey::F8:
    case PcKey::F9:
    case PcKey::F10:
    case PcKey::F11:
    case PcKey::F12:
      // The number comes from the distance to F1, so F1 to F12 must stay in sequence in PcKey: F6
      // is 5 further on and gives 6. Pad0 to Pad9 below depend on their order in the same way.
      return FunctionKey(static_cast<int>(key) - static_cast<int>(PcKey::F1) + 1, mods);
    case PcKey::Pad0:
    case PcKey::Pad1:
    case PcKey::Pad2:
    case PcKey::Pad3:
    case PcKey::Pad4:
    case PcKey::Pad5:
    case PcKey::Pad6:
    case PcKey::Pad7:
    case PcKey::Pad8:
    case PcKey::Pad9:
      return PadKey(static_cast<int>(key) - static_cast<int>(PcKey::Pad0), mods, kbstate);
    case PcKey::PadDot: {
      if (mods.ctrl) return Extended(0x93);
      const bool digits = ((kbstate & kNumLockBit) != 0) != mods.shift;
      return digits ? BiosKey{'.', 0x53} : Extended(0x53);
    }
    case PcKey::PadPlus:
      return BiosKey{'+', 0x4E};
    case PcKey::PadMinus:
      return BiosKey{'-', 0x4A};
    case PcKey::PadStar:
      return BiosKey{'*', 0x37};
    case PcKey::PadSlash:
      return BiosKey{'/', 0x35};
    case PcKey::PadEnter:
      return BiosKey{13, 0x1C};
    // Break has no buffer entry of its own here; what it does to the program is decided in
    // PushBreak.
    case PcKey::Break:
      return std::nullopt;
  }
  return std::nullopt;
}

// Shift is not looked at, so c must already be the shifted character. Alt is tested before Ctrl,
// and both accept letters only.
std::optional<BiosKey> TranslateChar(char c, KeyModifiers mods) {
  const std::uint8_t scan = CharScan(c);
  if (scan == 0) return std::nullopt;
  if (mods.alt) {
    if (!IsLetter(c)) return std::nullopt;
    return Extended(scan);
  }
  if (mods.ctrl) {
    if (!IsLetter(c)) return std::nullopt;
    // The low five bits are the control character for small letters and capitals alike: 'c' is 63h
    // and 'C' is 43h, and both give 3.
    return BiosKey{static_cast<std::uint8_t>(c & 0x1F), scan};
  }
  return BiosKey{static_cast<std::uint8_t>(c), scan};
}

std::optional<BiosKey> ParseKeyName(std::string_view name, std::uint8_t kbstate) {
  KeyModifiers mods;
  const std::pair<std::string_view, bool KeyModifiers::*> kPrefixes[] = {
      {"Shift+", &KeyModifiers::shift},
      {"Ctrl+", &KeyModifiers::ctrl},
      {"Alt+", &KeyModifiers::alt},
  };
  // Goes round until a pass removes nothing, so the prefixes may come in any order, as in
  // "Alt+Shift+F6".
  for (bool found = true; found;) {
    found = false;
    for (const auto& [prefix, flag] : kPrefixes) {
      // Something must remain after the prefix. A bare "Ctrl+" is therefore left whole, matches no
      // name and gives nullopt.
      if (name.size() > prefix.size() && name.starts_with(prefix)) {
        mods.*flag = true;
        name.remove_prefix(prefix.size());
        found = true;
      }
    }
  }
  // Shift is applied here because TranslateChar ignores it: "Shift+7" becomes '&' with scan code
  // 08h.
  if (name.size() == 1) return TranslateChar(mods.shift ? Shifted(name[0]) : name[0], mods);
  for (const KeyName& entry : kKeyNames) {
    if (entry.name == name) return TranslateKey(entry.key, mods, kbstate);
  }
  return std::nullopt;
}

Keyboard::Keyboard(Host& host) : host_(host) {}

char Keyboard::ReadKey() { return ReadKey(WaitKind::Key); }

char Keyboard::ReadKey(WaitKind kind) {
  std::uint8_t code = 0;
  // The second half of an extended key comes before anything in the buffer and never waits. Up is
  // returned as 0 by one call and as 48h by the next.
  if (pending_scan_) {
    code = *pending_scan_;
    pending_scan_.reset();
  } else {
    while (count_ == 0) host_.WaitForInput(kind);
    const BiosKey key = buffer_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    code = key.ascii;
    if (key.ascii == 0) pending_scan_ = key.scan;
  }
  host_.Trace(FormatEvent(TraceEvent::Read, code));
  return static_cast<char>(code);
}

// A scan code still owed counts as ready, so this stays true between the two halves of an extended
// key.
bool Keyboard::KeyPressed() const { return pending_scan_.has_value() || count_ > 0; }

void Keyboard::WaitKeyPressed() {
  while (!KeyPressed()) host_.WaitForInput(WaitKind::KeyPressed);
}

char Keyboard::UpCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Keys already in the buffer were translated earlier and do not change with the new state.
void Keyboard::SetState(std::uint8_t state) {
  state_ = state;
  host_.Trace(FormatEvent(TraceEvent::KbState, Hex{state, 2}));
}

void Keyboard::SetBreakCheck(bool on) {
  break_check_ = on;
  host_.Trace(FormatEvent(TraceEvent::Break, on ? "on" : "off"));
}

bool Keyboard::Push(BiosKey key) {
  // Must come first: in a full buffer the slot computed below is the head, and the oldest key
  // would be overwritten.
  if (count_ == kCapacity) return false;
  // The first free slot, wrapping round the end: head 13 with 4 keys waiting gives 17 % 15 = 2.
  buffer_[(head_ + count_) % kCapacity] = key;
  ++count_;
  return true;
}

void Keyboard::PushBreak() {
  if (break_check_) {
    // Ctrl-Break flushes the type-ahead buffer before the program is stopped.
    head_ = 0;
    count_ = 0;
    pending_scan_.reset();
    throw ProgramExit{255};
  }
  // Character 3 is not 0, so ReadKey returns it alone and no scan code follows.
  Push({3, 0});
}

}  // namespace tarvo
