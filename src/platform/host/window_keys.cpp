/*
 * Translates SDL keyboard input into the terms of the emulated PC. There are two separate routes:
 * physical keys go from scancode to PcKey through a table, while typed text is split into code
 * points by DecodeUtf8, which Cp437Of can then turn into single code page 437 bytes. Nothing here
 * keeps state between calls, and input without a counterpart gives nullopt or 0.
 */
#include "platform/host/window_keys.h"

#include <array>

namespace tarvo {

namespace {

struct KeyEntry {
  SDL_Scancode code;
  PcKey key;
};

// Both Return scancodes give the same Enter, and Pause stands for Break. Letters, digits and the
// space bar have no entry, so PcKeyOf gives nullopt for them.
constexpr KeyEntry kKeys[] = {
    {SDL_SCANCODE_ESCAPE, PcKey::Esc},
    {SDL_SCANCODE_RETURN, PcKey::Enter},
    {SDL_SCANCODE_RETURN2, PcKey::Enter},
    {SDL_SCANCODE_BACKSPACE, PcKey::Backspace},
    {SDL_SCANCODE_TAB, PcKey::Tab},
    {SDL_SCANCODE_UP, PcKey::Up},
    {SDL_SCANCODE_DOWN, PcKey::Down},
    {SDL_SCANCODE_LEFT, PcKey::Left},
    {SDL_SCANCODE_RIGHT, PcKey::Right},
    {SDL_SCANCODE_HOME, PcKey::Home},
    {SDL_SCANCODE_END, PcKey::End},
    {SDL_SCANCODE_PAGEUP, PcKey::PageUp},
    {SDL_SCANCODE_PAGEDOWN, PcKey::PageDown},
    {SDL_SCANCODE_INSERT, PcKey::Insert},
    {SDL_SCANCODE_DELETE, PcKey::Delete},
    {SDL_SCANCODE_F1, PcKey::F1},
    {SDL_SCANCODE_F2, PcKey::F2},
    {SDL_SCANCODE_F3, PcKey::F3},
    {SDL_SCANCODE_F4, PcKey::F4},
    {SDL_SCANCODE_F5, PcKey::F5},
    {SDL_SCANCODE_F6, PcKey::F6},
    {SDL_SCANCODE_F7, PcKey::F7},
    {SDL_SCANCODE_F8, PcKey::F8},
    {SDL_SCANCODE_F9, PcKey::F9},
    {SDL_SCANCODE_F10, PcKey::F10},
    {SDL_SCANCODE_F11, PcKey::F11},
    {SDL_SCANCODE_F12, PcKey::F12},
    {SDL_SCANCODE_KP_0, PcKey::Pad0},
    {SDL_SCANCODE_KP_1, PcKey::Pad1},
    {SDL_SCANCODE_KP_2, PcKey::Pad2},
    {SDL_SCANCODE_KP_3, PcKey::Pad3},
    {SDL_SCANCODE_KP_4, PcKey::Pad4},
    {SDL_SCANCODE_KP_5, PcKey::Pad5},
    {SDL_SCANCODE_KP_6, PcKey::Pad6},
    {SDL_SCANCODE_KP_7, PcKey::Pad7},
    {SDL_SCANCODE_KP_8, PcKey::Pad8},
    {SDL_SCANCODE_KP_9, PcKey::Pad9},
    {SDL_SCANCODE_KP_PERIOD, PcKey::PadDot},
    {SDL_SCANCODE_KP_PLUS, PcKey::PadPlus},
    {SDL_SCANCODE_KP_MINUS, PcKey::PadMinus},
    {SDL_SCANCODE_KP_MULTIPLY, PcKey::PadStar},
    {SDL_SCANCODE_KP_DIVIDE, PcKey::PadSlash},
    {SDL_SCANCODE_KP_ENTER, PcKey::PadEnter},
    {SDL_SCANCODE_PAUSE, PcKey::Break},
};

// Code page 437 from 80h up, as Unicode.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

std::optional<PcKey> PcKeyOf(SDL_Scancode code) {
  for (const KeyEntry& entry : kKeys) {
    if (entry.code == code) return entry.key;
  }
  return std::nullopt;
}

// Relies on Pad0 to PadEnter standing together in PcKey: an enumerator inserted between them would
// count as a keypad key. Break comes right after PadEnter and is left out.
bool IsKeypadKey(PcKey key) { return key >= PcKey::Pad0 && key <= PcKey::PadEnter; }

// 20h to 7Eh are the same in both sets. Above that the table index plus 80h is the byte: U+00E9
// stands at index 2 and gives 82h. Control characters and 7Fh are not found and give 0.
std::uint8_t Cp437Of(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<std::uint8_t>(c);
  for (std::size_t i = 0; i < kCp437High.size(); ++i) {
    if (kCp437High[i] == c) return static_cast<std::uint8_t>(0x80 + i);
  }
  return 0;
}

// The lead byte tells how many bytes follow, and each of those adds six bits. C3h A9h: C3h & 1Fh =
// 3, shifted by 6 is C0h, with 29h added E9h.
std::vector<char32_t> DecodeUtf8(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t c = lead;
    if (lead >= 0xF0) {
      extra = 3;
      c = lead & 0x07;
    } else if (lead >= 0xE0) {
      extra = 2;
      c = lead & 0x0F;
    } else if (lead >= 0xC0) {
      extra = 1;
      c = lead & 0x1F;
    }
    // i + extra is the index of the last byte needed, so this keeps the loop below inside the
    // text. Characters decoded before the cut are still returned.
    if (i + extra >= text.size()) break;  // a cut-off sequence
    for (int k = 1; k <= extra; ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += 1 + extra;
  }
  return out;
}

}  // namespace tarvo
