#include "hosts/headless/script_command.h"

#include <charconv>
#include <tuple>
#include <utility>
#include <vector>

#include "hosts/common/host_pointer.h"
#include "platform/keyboard.h"
#include "platform/mouse_driver.h"
#include "platform/trace_events.h"

namespace tarvo {

namespace {

// About eleven and a half days, small enough that the delay in microseconds fits easily in 64
// bits.
constexpr std::int64_t kMaxAfterMs = 1'000'000'000;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

// The first word, and what follows the one blank after it.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view s) {
  s = TrimLeft(s);
  std::size_t end = 0;
  while (end < s.size() && !IsBlank(s[end])) ++end;
  const std::string_view word = s.substr(0, end);
  // Dropping just one blank lets "text" type leading blanks: with two blanks before "hi", the rest
  // is " hi".
  return {word, end < s.size() ? s.substr(end + 1) : std::string_view{}};
}

std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  for (auto [word, rest] = SplitWord(s); !word.empty(); std::tie(word, rest) = SplitWord(rest)) {
    words.push_back(word);
  }
  return words;
}

template <typename T>
std::optional<T> ParseNumber(std::string_view s) {
  T value{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole word must be used up, so "12x" is refused, as are an empty word and a number too
  // large for T.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool KnownKeyName(std::string_view name) {
  // The Num Lock state at the time the key is pressed is not known yet, so a name that parses in
  // either state is accepted.
  return name == "Ctrl+Break" || ParseKeyName(name, 0) || ParseKeyName(name, kNumLockBit);
}

std::optional<std::uint16_t> PressBit(std::string_view name) {
  if (const std::optional<DriverButton> button = DriverButtonNamed(name)) return button->press;
  return std::nullopt;
}

std::optional<std::uint16_t> ReleaseBits(std::string_view name) {
  if (name == "left+right") return kLeftReleased | kRightReleased;
  if (const std::optional<DriverButton> button = DriverButtonNamed(name)) return button->release;
  return std::nullopt;
}

}  // namespace

std::string_view TrimBlanks(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string Quoted(std::string_view s) {
  constexpr std::size_t kMost = 80;
  // The cut comes before the escaping, so the quoted text itself can be longer than 80 characters.
  return JsonString(s.substr(0, kMost)) + (s.size() > kMost ? "..." : "");
}

ScriptCommand ParseCommand(std::string_view text, bool nested) {
  ScriptCommand c;
  auto fail = [&c](std::string message) {
    c.error = std::move(message);
    return c;
  };
  const auto [verb, rest] = SplitWord(text);
  if (verb == "after") {
    if (nested) return fail("\"after\" cannot hold another \"after\"");
    const auto [ms_text, command] = SplitWord(rest);
    const auto ms = ParseNumber<std::int64_t>(ms_text);
    if (!ms || *ms < 0 || *ms > kMaxAfterMs) return fail("bad number " + Quoted(ms_text));
    if (TrimBlanks(command).empty()) return fail("\"after\" needs a command");
    c = ParseCommand(command, true);
    c.after_ms = *ms;
    return c;
  }
  const std::vector<std::string_view> args = Words(rest);
  if (verb == "key") {
    if (args.size() != 1) return fail("\"key\" needs one key name");
    if (!KnownKeyName(args[0])) return fail("unknown key name " + Quoted(args[0]));
    c.verb = args[0] == "Ctrl+Break" ? ScriptCommand::Verb::Break : ScriptCommand::Verb::Key;
    c.arg = args[0];
    return c;
  }
  if (verb == "text") {
    if (rest.empty()) return fail("\"text\" needs characters to type");
    for (char ch : rest) {
      if (!TranslateChar(ch, {})) return fail("cannot type the character " + Quoted({&ch, 1}));
    }
    c.verb = ScriptCommand::Verb::Text;
    c.arg = rest;
    return c;
  }
  if (verb == "mouse") {
    const std::string_view action = args.empty() ? std::string_view{} : args[0];
    auto coordinates = [&](std::size_t first) -> bool {
      const auto x = ParseNumber<int>(args[first]);
      const auto y = ParseNumber<int>(args[first + 1]);
      if (!x || !y) {
        fail("bad number " + Quoted(x ? args[first + 1] : args[first]));
        return false;
      }
      c.x = *x;
      c.y = *y;
      return true;
    };
    if (action == "move") {
      if (args.size() != 3) return fail("\"mouse move\" needs X Y");
      c.verb = ScriptCommand::Verb::Move;
      coordinates(1);
      return c;
    }
    if (action == "press") {
      if (args.size() != 2) return fail("\"mouse press\" needs left, right or middle");
      const auto bit = PressBit(args[1]);
      if (!bit) return fail("unknown button " + Quoted(args[1]));
      c.verb = ScriptCommand::Verb::Press;
      c.bits = *bit;
      return c;
    }
    if (action == "release") {
      if (args.size() != 2 && args.size() != 4) {
        return fail(
            "\"mouse release\" needs left, right, middle or left+right, then X Y or nothing");
      }
      const auto bits = ReleaseBits(args[1]);
      if (!bits) return fail("unknown button " + Quoted(args[1]));
      c.verb = ScriptCommand::Verb::Release;
      c.bits = *bits;
      c.placed = args.size() == 4;
      if (c.placed) coordinates(2);
      return c;
    }
    return fail("\"mouse\" needs move, press or release");
  }
  if (verb == "shot" || verb == "dump") {
    const std::string_view file = TrimBlanks(rest);
    if (file.empty()) return fail(Quoted(verb) + " needs a file name");
    c.verb = verb == "shot" ? ScriptCommand::Verb::Shot : ScriptCommand::Verb::Dump;
    c.arg = file;
    return c;
  }
  if (verb == "screen") {
    if (!args.empty()) return fail("\"screen\" takes nothing after it");
    c.verb = ScriptCommand::Verb::Screen;
    return c;
  }
  if (verb == "wait") {
    if (nested) return fail("\"after\" cannot hold \"wait\"");
    if (!args.empty()) return fail("\"wait\" takes nothing after it");
    c.verb = ScriptCommand::Verb::Wait;
    return c;
  }
  if (verb == "close") {
    if (!args.empty()) return fail("\"close\" takes nothing after it");
    c.verb = ScriptCommand::Verb::Close;
    return c;
  }
  return fail("unknown command " + Quoted(verb));
}

}  // namespace tarvo
