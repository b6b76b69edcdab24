#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace tarvo {

// Every event of the trace: its name here, the word the trace writes, and
// what follows the word. docs/headless.md lists each one with its arguments;
// a new event is one line here and one line there.
// clang-format off
#define TARVO_TRACE_EVENTS(EVENT)                                           \
  EVENT(Graphics, "graphics")          /* driver mode result */             \
  EVENT(CloseGraph, "closegraph")                                           \
  EVENT(Palette, "palette")            /* entry value */                    \
  EVENT(Rgb, "rgb")                    /* value r g b */                    \
  EVENT(Page, "page")                  /* visual page */                    \
  EVENT(Text, "text")                  /* x y font size colour "text" */    \
  EVENT(TextMode, "textmode")                                               \
  EVENT(TextColor, "textcolor")        /* colour */                         \
  EVENT(ClrScr, "clrscr")                                                   \
  EVENT(Console, "console")            /* "text" */                         \
  EVENT(ReadLine, "read-line")         /* "text" */                         \
  EVENT(Read, "read")                  /* code */                           \
  EVENT(KbState, "kbstate")            /* state byte, two hex digits */     \
  EVENT(Break, "break")                /* on|off */                         \
  EVENT(Tone, "tone")                  /* hz */                             \
  EVENT(Silence, "silence")                                                 \
  EVENT(MouseReset, "mouse-reset")     /* present buttons */                \
  EVENT(Pointer, "pointer")            /* on|off */                         \
  EVENT(PointerAt, "pointer-at")       /* x y */                            \
  EVENT(RangeX, "range-x")             /* min max */                        \
  EVENT(RangeY, "range-y")             /* min max */                        \
  EVENT(MouseHandler, "mouse-handler") /* mask, hex */                      \
  EVENT(MouseEvent, "mouse-event")     /* condition (hex) buttons x y */    \
  EVENT(Shown, "shown")                /* "line" of the screen's text */    \
  EVENT(Wait, "wait")                  /* key|keypressed|mouse|line */      \
  EVENT(Exit, "exit")                  /* code */
// clang-format on

enum class TraceEvent {
#define TARVO_TRACE_EVENT_ID(id, word) id,
  TARVO_TRACE_EVENTS(TARVO_TRACE_EVENT_ID)
#undef TARVO_TRACE_EVENT_ID
};

// The words of all events, in the order above.
inline constexpr std::string_view kTraceEventNames[] = {
#define TARVO_TRACE_EVENT_WORD(id, word) word,
    TARVO_TRACE_EVENTS(TARVO_TRACE_EVENT_WORD)
#undef TARVO_TRACE_EVENT_WORD
};

constexpr std::string_view EventName(TraceEvent event) {
  return kTraceEventNames[static_cast<std::size_t>(event)];
}

// An argument in upper-case hexadecimal, at least `digits` digits.
struct Hex {
  unsigned value;
  int digits = 1;
};

// A text argument, written as JsonString writes it.
struct TraceText {
  std::string_view text;
};

// The text in double quotes, one character per byte: a quote and a backslash
// get a backslash, a newline is \n, every other byte below 20h or from 7Fh up
// is \u00xx with the byte's value (lower-case hex), the rest stays as it is.
std::string JsonString(std::string_view bytes);

std::string_view WaitWord(WaitKind kind);

namespace trace_detail {
inline void Append(std::string& out, std::integral auto value) { out += std::to_string(value); }
void Append(std::string& out, Hex hex);
inline void Append(std::string& out, TraceText text) { out += JsonString(text.text); }
inline void Append(std::string& out, std::string_view word) { out += word; }
inline void Append(std::string& out, WaitKind kind) { out += WaitWord(kind); }
}  // namespace trace_detail

// One line of the trace without its time: the event's word, then each
// argument after one blank.
template <typename... Args>
std::string FormatEvent(TraceEvent event, const Args&... args) {
  std::string line(EventName(event));
  ((line += ' ', trace_detail::Append(line, args)), ...);
  return line;
}

}  // namespace tarvo
