#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace tarvo {

// The PC key behind a host key that does not type text by itself (editing,
// cursor, function and keypad keys); nothing for keys that type text. One
// table serves every host: a key is found by its USB usage (what SDL's
// scancodes are) or by its name in the browser's KeyboardEvent.code.
std::optional<PcKey> PcKeyOfUsage(int usage);
std::optional<PcKey> PcKeyOfCode(std::string_view code);

// The code page 437 character a typed character stands for; 0 when it has none.
std::uint8_t Cp437Of(char32_t c);
// The PC's code page 437 as UTF-8, as its display shows it: the control codes
// as their pictures, 0 as a blank.
std::string Utf8OfCp437(std::string_view text);

std::vector<char32_t> DecodeUtf8(std::string_view text);

}  // namespace tarvo
