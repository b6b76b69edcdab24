/*
 * Holds the parts of trace formatting that need no template: quoting text, naming waits and
 * printing hexadecimal, which FormatEvent reaches through the Append overloads.
 */
#include "platform/trace_events.h"

#include <cstdio>

namespace tarvo {

std::string JsonString(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : bytes) {
    // A plain char may be signed: byte E9h would then be negative and give a wrong table index
    // below.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || byte >= 0x7F) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out + '"';
}

std::string_view WaitWord(WaitKind kind) {
  switch (kind) {
    case WaitKind::Key:
      return "key";
    case WaitKind::KeyPressed:
      return "keypressed";
    case WaitKind::Mouse:
      return "mouse";
    case WaitKind::Line:
      return "line";
  }
  return "?";
}

namespace trace_detail {

void Append(std::string& out, Hex hex) {
  char text[16];
  // digits is a minimum: 5 with digits 2 gives 05, 1Fh with digits 1 gives 1F.
  std::snprintf(text, sizeof text, "%0*X", hex.digits, hex.value);
  out += text;
}

}  // namespace trace_detail

}  // namespace tarvo
