#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "hosts/headless/headless_host.h"
#include "platform/host_of.h"
#include "platform/machine.h"
#include "support/headless_run.h"
#include "support/record_image.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using toolkit::HeadlessRun;
using toolkit::TempDir;
using toolkit::TextLineSource;

// A trace stream that takes so many bytes and then fails, as a full disk or
// a closed pipe does.
class FailingBuf : public std::streambuf {
 public:
  // No put area is set, so every write to the stream reaches overflow or xsputn and is counted.
  explicit FailingBuf(std::size_t room) : room_(room) {}

 protected:
  int overflow(int c) override {
    // A call with eof carries no character; any value other than eof reports success.
    if (c == traits_type::eof()) return 0;
    if (room_ == 0) return traits_type::eof();
    --room_;
    return c;
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    // With room 5 and n 12 this takes 5 and leaves 0. The short count makes the ostream set
    // badbit, which is how the writer can learn of the loss.
    const auto taken = std::min<std::streamsize>(n, static_cast<std::streamsize>(room_));
    room_ -= static_cast<std::size_t>(taken);
    return taken;
  }

 private:
  // Bytes still accepted. It can't wrap below zero: overflow checks for zero first and xsputn
  // takes no more than is left.
  std::size_t room_;
};

// Shared by the failing and the whole trace tests, so that only the room of the stream differs
// between them.
constexpr const char* kShortSession = "key y\nkey n\nkey 1\nkey n\nkey Enter\nkey 7\nkey n\n";

class LostTraceTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LostTraceTest, IsTheWindowClosingWithItsOwnExitCodeAndTheRecordsSaved) {
  FailingBuf buf(GetParam());
  std::ostream trace(&buf);
  TextLineSource input(kShortSession);
  HeadlessRun run(input, trace);
  EXPECT_EQ(run.Run(), kTraceLostExit);
  EXPECT_EQ(toolkit::RecordProblem(run.directory()), "") << "the records are saved";
  const std::string errors = run.errors();
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(errors.rfind("tarvo: the trace could not be written", 0), 0u) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

// At once, within the first line, and at two later moments of the session.
INSTANTIATE_TEST_SUITE_P(Moments, LostTraceTest, ::testing::Values(0, 5, 700, 2000),
                         [](const auto& info) {
                           return "After" + std::to_string(info.param) + "Bytes";
                         });

TEST(LostTrace, AWholeTraceEndsWithZero) {
  FailingBuf buf(1 << 20);
  std::ostream trace(&buf);
  TextLineSource input(kShortSession);
  HeadlessRun run(input, trace);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.errors(), "");
}

// A file of that text, open for reading.
int TextFile(const TempDir& directory, const std::string& text) {
  const std::filesystem::path path = directory / "input.txt";
  // The temporary stream is destroyed at the end of this statement, which writes the text out
  // before the file is opened for reading.
  std::ofstream(path, std::ios::binary) << text;
  // The caller owns the descriptor and closes it; a failed open gives -1, which the tests check
  // before use.
  return ::open(path.c_str(), O_RDONLY);
}

TEST(FdLineSource, AnOverlongLineComesCutOneBytePastTheLimitAndTheNextLinesFollow) {
  TempDir directory;
  const std::string at_limit(kMaxInputLine, 'y');
  const int fd = TextFile(directory, "a\n" + std::string(3 * kMaxInputLine, 'x') + "\r\nb\n" +
                                         at_limit + "\n" + std::string(kMaxInputLine + 9, 'z'));
  ASSERT_GE(fd, 0);
  FdLineSource source(fd);
  EXPECT_EQ(source.Next(true), "a");
  // The one byte past the limit tells a cut line from one of exactly the limit, such as at_limit
  // below. The remaining x's and the line ending are dropped, so "b" comes next.
  EXPECT_EQ(source.Next(true), std::string(kMaxInputLine + 1, 'x'));
  EXPECT_EQ(source.Next(true), "b");
  EXPECT_EQ(source.Next(true), at_limit);
  // The last line has no newline and is still delivered, cut in the same way.
  EXPECT_EQ(source.Next(true), std::string(kMaxInputLine + 1, 'z'));
  EXPECT_EQ(source.Next(true), std::nullopt);
  ::close(fd);
}

TEST(HeadlessHost, AnOverlongLineIsRejectedWithItsLineNumber) {
  TempDir directory;
  const int fd = TextFile(directory, "key 7\nkey " + std::string(1 << 20, '8') + "\nkey 5\n");
  ASSERT_GE(fd, 0);
  FdLineSource input(fd);
  std::ostringstream trace;
  std::ostringstream errors;
  HeadlessHost quiet(input, trace, errors);
  MachineConfig config;
  config.directory = directory.path();
  Machine m(quiet, config);
  std::vector<char> keys;
  int code = 0;
  try {
    for (;;) keys.push_back(m.keyboard.ReadKey());
  } catch (const WindowClosed& closed) {
    code = closed.code;
  }
  ::close(fd);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(keys, std::vector<char>{'7'});
  EXPECT_EQ(errors.str(), "tarvo: input line 2: longer than 65536 bytes\n");
}

struct BadLine {
  const char* name;
  const char* what;
  std::string line;
  std::string shown;  // what the report shows of it
};

void PrintTo(const BadLine& c, std::ostream* os) { *os << c.what; }

// Builds the expected quote for a line of escapes: the cut counts 80 bytes of input, not of
// escaped text.
std::string Repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class BadLineReport : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadLineReport, QuotesTheLineEscapedAndCut) {
  HeadlessRun run(GetParam().line + "\n");
  EXPECT_EQ(run.Run(), 2);
  const std::string errors = run.errors();
  EXPECT_NE(errors.find(GetParam().shown), std::string::npos) << errors;
  // The longest quote here is 80 escapes of six characters, 480 in all, which leaves 120 for the
  // rest of the message.
  EXPECT_LT(errors.size(), 600u) << errors;
  // The last byte is left out because it is the closing newline; writing the bound as i + 1 also
  // keeps an empty text from wrapping around.
  for (std::size_t i = 0; i + 1 < errors.size(); ++i) {
    const auto c = static_cast<unsigned char>(errors[i]);
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int{c} << " at " << i << ": " << errors;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BadLineReport,
    ::testing::Values(
        BadLine{"TerminalEscapes", "terminal escapes", "\x1b]0;owned\x07\x1b[2J",
                "\"\\u001b]0;owned\\u0007\\u001b[2J\""},
        BadLine{"EscapeInAKeyName", "a key name with an escape", "key \x1b[31mred",
                "\"\\u001b[31mred\""},
        BadLine{"BytesAbove127", "bytes above 127", "mouse release \xc3\xa9", "\"\\u00c3\\u00a9\""},
        BadLine{"QuotesAndBackslashes", "quotes and backslashes", "\"say\\ it", "\"\\\"say\\\\\""},
        BadLine{"LongLine", "a long line", std::string(60000, 'w'),
                "\"" + std::string(80, 'w') + "\"...\n"},
        BadLine{"LongLineOfEscapes", "a long line of escapes", std::string(30000, '\x1b'),
                "\"" + Repeated("\\u001b", 80) + "\"..."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeadlessHost, TheVirtualClockStopsAtItsEndInsteadOfOverflowing) {
  HeadlessRun run("after 1000000000 key 7\nafter 1000000000 key 8\n");
  run.Run([](Machine& m) {
    try {
      // This wait alone takes the clock to its end, so the pause and the two timed keys after it
      // would overflow a plain addition.
      HostOf(m).Pause(std::numeric_limits<std::int64_t>::max());
      m.Pause(5000);
      m.keyboard.ReadKey();
      m.keyboard.ReadKey();
    } catch (const WindowClosed&) {
    }
    return 0;
  });
  ASSERT_FALSE(run.trace().empty());
  EXPECT_EQ(run.host().NowUs(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(run.trace().back().time_ms, std::numeric_limits<std::int64_t>::max() / 1000);
  EXPECT_EQ(run.trace().back().event, "exit 0");
}

}  // namespace
}  // namespace tarvo
