/*
 * Pins down the text form of trace lines: how single bytes are quoted, how an event word and its
 * arguments are joined, and that the event words agree with the documented list. The byte rules
 * run from a table of cases, the rest are single tests.
 */
#include "platform/trace_events.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

#include "support/documented_events.h"

namespace tarvo {
namespace {

struct EscapeCase {
  // Becomes the test's name suffix, so it must be unique in the table and hold no blanks or
  // punctuation.
  const char* name;
  std::string bytes;
  std::string written;
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// EscapeCase.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class JsonStringTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonStringTest, WritesEachByteAsTheTraceDocumentSays) {
  EXPECT_EQ(JsonString(GetParam().bytes), GetParam().written);
}

// The raw strings hold the output literally, outer quotes included. Newline has the short escape,
// but carriage return and tab take the four-digit form. High bytes are escaped one by one, not
// decoded as UTF-8: F9 F9 gives two escapes.
INSTANTIATE_TEST_SUITE_P(
    Bytes, JsonStringTest,
    ::testing::Values(
        EscapeCase{"Empty", "", R"("")"},
        EscapeCase{"Plain", "Sound [Y/N] ?", R"("Sound [Y/N] ?")"},
        EscapeCase{"Quote", "a\"b", R"("a\"b")"}, EscapeCase{"Backslash", "C:\\>", R"("C:\\>")"},
        EscapeCase{"Newline", "end\n", R"("end\n")"},
        EscapeCase{"CarriageReturn", "\r", R"("\u000d")"}, EscapeCase{"Tab", "\t", R"("\u0009")"},
        EscapeCase{"Nul", std::string(1, '\0'), R"("\u0000")"},
        EscapeCase{"Control1F", "\x1f", R"("\u001f")"},
        EscapeCase{"SpaceAndTilde", " ~", R"(" ~")"}, EscapeCase{"Delete", "\x7f", R"("\u007f")"},
        EscapeCase{"HighByteDB", "\xdb", R"("\u00db")"},
        EscapeCase{"TwoHighBytesF9", "\xf9\xf9", R"("\u00f9\u00f9")"},
        EscapeCase{"HighByteFF", "\xff", R"("\u00ff")"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TraceEventsTest, AnEventIsItsWordAndItsArgumentsEachAfterOneBlank) {
  EXPECT_EQ(FormatEvent(TraceEvent::Silence), "silence");
  EXPECT_EQ(FormatEvent(TraceEvent::Palette, 3, 15), "palette 3 15");
  EXPECT_EQ(FormatEvent(TraceEvent::PointerAt, -5, 200), "pointer-at -5 200");
  EXPECT_EQ(FormatEvent(TraceEvent::KbState, Hex{0x0A, 2}), "kbstate 0A");
  EXPECT_EQ(FormatEvent(TraceEvent::MouseEvent, Hex{0x54}, 0, 300, 50), "mouse-event 54 0 300 50");
  EXPECT_EQ(FormatEvent(TraceEvent::Break, "off"), "break off");
  EXPECT_EQ(FormatEvent(TraceEvent::Wait, WaitKind::KeyPressed), "wait keypressed");
  // Only a TraceText argument is quoted and escaped; the plain "off" above stays bare.
  EXPECT_EQ(FormatEvent(TraceEvent::Text, 13, 181, 2, 5, 14, TraceText{"[Y] \"Q\""}),
            R"(text 13 181 2 5 14 "[Y] \"Q\"")");
}

TEST(TraceEventsTest, EveryEventHasAWordOfItsOwnAndTheDocumentListsExactlyThese) {
  const std::set<std::string, std::less<>> vocabulary(std::begin(kTraceEventNames),
                                                      std::end(kTraceEventNames));
  // The set drops repeats, so a smaller size than the array's betrays a shared word.
  EXPECT_EQ(vocabulary.size(), std::size(kTraceEventNames)) << "a word stands for two events";
  EXPECT_EQ(toolkit::DocumentedEvents(), vocabulary);
}

}  // namespace
}  // namespace tarvo
