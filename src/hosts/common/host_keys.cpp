#include "hosts/common/host_keys.h"

#include <array>
#include <cstdint>
#include <string>

namespace tarvo {

namespace {

struct KeyEntry {
  int usage;              // USB HID keyboard usage
  std::string_view code;  // KeyboardEvent.code; empty when browsers have none
  PcKey key;
};

// Searched from the top, first match wins. Two usages may give the same key, as 0x28 and 0x9E both
// give Enter; the second has no browser code.
constexpr KeyEntry kKeys[] = {
    {0x29, "Escape", PcKey::Esc},
    {0x28, "Enter", PcKey::Enter},
    {0x9E, "", PcKey::Enter},
    {0x2A, "Backspace", PcKey::Backspace},
    {0x2B, "Tab", PcKey::Tab},
    {0x52, "ArrowUp", PcKey::Up},
    {0x51, "ArrowDown", PcKey::Down},
    {0x50, "ArrowLeft", PcKey::Left},
    {0x4F, "ArrowRight", PcKey::Right},
    {0x4A, "Home", PcKey::Home},
    {0x4D, "End", PcKey::End},
    {0x4B, "PageUp", PcKey::PageUp},
    {0x4E, "PageDown", PcKey::PageDown},
    {0x49, "Insert", PcKey::Insert},
    {0x4C, "Delete", PcKey::Delete},
    {0x3A, "F1", PcKey::F1},
    {0x3B, "F2", PcKey::F2},
    {0x3C, "F3", PcKey::F3},
    {0x3D, "F4", PcKey::F4},
    {0x3E, "F5", PcKey::F5},
    {0x3F, "F6", PcKey::F6},
    {0x40, "F7", PcKey::F7},
    {0x41, "F8", PcKey::F8},
    {0x42, "F9", PcKey::F9},
    {0x43, "F10", PcKey::F10},
    {0x44, "F11", PcKey::F11},
    {0x45, "F12", PcKey::F12},
    {0x62, "Numpad0", PcKey::Pad0},
    {0x59, "Numpad1", PcKey::Pad1},
    {0x5A, "Numpad2", PcKey::Pad2},
    {0x5B, "Numpad3", PcKey::Pad3},
    {0x5C, "Numpad4", PcKey::Pad4},
    {0x5D, "Numpad5", PcKey::Pad5},
    {0x5E, "Numpad6", PcKey::Pad6},
    {0x5F, "Numpad7", PcKey::Pad7},
    {0x60, "Numpad8", PcKey::Pad8},
    {0x61, "Numpad9", PcKey::Pad9},
    {0x63, "NumpadDecimal", PcKey::PadDot},
    {0x57, "NumpadAdd", PcKey::PadPlus},
    {0x56, "NumpadSubtract", PcKey::PadMinus},
    {0x55, "NumpadMultiply", PcKey::PadStar},
    {0x54, "NumpadDivide", PcKey::PadSlash},
    {0x58, "NumpadEnter", PcKey::PadEnter},
    {0x48, "Pause", PcKey::Break},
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

std::optional<PcKey> PcKeyOfUsage(int usage) {
  for (const KeyEntry& entry : kKeys) {
    if (entry.usage == usage) return entry.key;
  }
  return std::nullopt;
}

std::optional<PcKey> PcKeyOfCode(std::string_view code) {
  // Without this check an empty code would match the entry whose code is empty and come back as
  // Enter.
  if (code.empty()) return std::nullopt;
  for (const KeyEntry& entry : kKeys) {
    if (entry.code == code) return entry.key;
  }
  return std::nullopt;
}

std::uint8_t Cp437Of(char32_t c) {
  // Printable ASCII has the same value in both sets. Control characters and 7Fh are in neither
  // range, so they end at 0.
  if (c >= 0x20 && c < 0x7F) return static_cast<std::uint8_t>(c);
  for (std::size_t i = 0; i < kCp437High.size(); ++i) {
    // The index is the distance from 80h: U+00E9 stands at index 2 and gives 82h.
    if (kCp437High[i] == c) return static_cast<std::uint8_t>(0x80 + i);
  }
  return 0;
}

// The lead byte tells how many bytes follow and gives the top bits; each following byte adds six
// more. E2 82 AC starts with 2, becomes 82h, then U+20AC.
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
    // The last byte needed is at i + extra, so it must lie inside the text. Characters decoded
    // before the cut are still returned.
    if (i + extra >= text.size()) break;  // a cut-off sequence
    for (int k = 1; k <= extra; ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += 1 + extra;
  }
  return out;
}

namespace {

// Code page 437 below 20h as the PC's display shows it (0 is blank).
constexpr std::array<char16_t, 32> kCp437Low = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char16_t kCp437House = 0x2302;  // 7Fh

// The code page from 80h up: the key table's, read the other way, so that
// what is typed and what is read out never differ.
const std::array<char32_t, 128>& Cp437High() {
  static const std::array<char32_t, 128> table = [] {
    std::array<char32_t, 128> high{};
    for (char32_t c = 0xA0; c < 0x2600; ++c) {
      const std::uint8_t pc = Cp437Of(c);
      if (pc >= 0x80) high[pc - 0x80] = c;
    }
    return high;
  }();
  return table;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string Utf8OfCp437(std::string_view text) {
  std::string out;
  for (const char byte : text) {
    const auto pc = static_cast<std::uint8_t>(byte);
    if (pc < 0x20) {
      AppendUtf8(out, kCp437Low[pc]);
    } else if (pc == 0x7F) {
      AppendUtf8(out, kCp437House);
    } else if (pc >= 0x80) {
      AppendUtf8(out, Cp437High()[pc - 0x80]);
    } else {
      out += byte;
    }
  }
  return out;
}

}  // namespace tarvo
