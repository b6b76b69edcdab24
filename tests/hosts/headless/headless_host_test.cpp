#include "hosts/headless/headless_host.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_of.h"
#include "platform/machine.h"
#include "platform/picture.h"
#include "support/headless_run.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using toolkit::HeadlessRun;
using toolkit::TraceLine;

// The host's small programs trace marks of their own ("got 7", "closed").
class MarkedRun : public HeadlessRun {
 public:
  // Passes its arguments on unchanged, so a test can start with a script, with a responder, or
  // with nothing and add the script once it knows the run's directory.
  template <typename... Args>
  explicit MarkedRun(Args&&... args) : HeadlessRun(std::forward<Args>(args)...) {
    AllowUndocumentedEvents();
  }
};

// Small programs end the way RunProgram does: a closed window is exit 0, a
// program exit gives its code.
int Guarded(Machine& m, const std::function<void(Machine&)>& body) {
  try {
    body(m);
  } catch (const WindowClosed& closed) {
    HostOf(m).Trace("closed");
    return closed.code;
  } catch (const ProgramExit& e) {
    return e.code;
  }
  return 0;
}

// Joins time and event into one string to compare, so an event "got 7" at 120 ms becomes "120 got
// 7".
std::vector<std::string> Events(const std::vector<TraceLine>& trace) {
  std::vector<std::string> events;
  for (const TraceLine& line : trace)
    events.push_back(std::to_string(line.time_ms) + " " + line.event);
  return events;
}

// A file that cannot be opened gives an empty string, so callers assert the size before they index
// into the result.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Mode 0 of the EGA driver gives the 640 by 200 picture that the shot and dump tests expect. The
// assertion returns only from this function, not from the program that called it.
void OpenGraphics(Machine& m) {
  int driver = kEgaDriver;
  int mode = 0;
  m.display.InitGraph(driver, mode, "");
  ASSERT_EQ(m.display.GraphResult(), kGrOk);
}

TEST(HeadlessHost, KeyWaitThenPauseIsTracedOnTheVirtualClock) {
  MarkedRun run("key 7\n");
  run.Run([](Machine& m) {
    return Guarded(m, [](Machine& m) {
      const char c = m.keyboard.ReadKey();
      m.Pause(120);
      HostOf(m).Trace(std::string("got ") + c);
    });
  });
  // A read is traced with its character code, so the key 7 appears as "read 55". The key is ready
  // in the script, so the wait takes no time and only the pause moves the clock.
  EXPECT_EQ(Events(run.trace()),
            (std::vector<std::string>{"0 wait key", "0 read 55", "120 got 7", "120 exit 0"}));
  EXPECT_EQ(run.exit_code(), 0);
}

struct KeyCase {
  const char* name;
  const char* script;
  std::vector<int> codes;  // what the program's key waits return
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyCommands : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyCommands, DeliverTheKeysToTheKeyboard) {
  const KeyCase& c = GetParam();
  MarkedRun run(c.script);
  std::vector<int> codes;
  run.Run([&](Machine& m) {
    return Guarded(m, [&](Machine& m) {
      // With the check off, Ctrl+Break arrives as the plain code 3, which the CtrlBreak case
      // counts on.
      m.keyboard.SetBreakCheck(false);
      // The loop ends by an exception: once the script is used up, the next wait closes the window
      // and Guarded returns 0. The cast keeps codes above 127 from turning negative.
      for (;;) codes.push_back(static_cast<unsigned char>(m.keyboard.ReadKey()));
    });
  });
  EXPECT_EQ(codes, c.codes);
  EXPECT_EQ(run.exit_code(), 0);
}

// An extended key takes two reads, first 0 and then its scan code, so F6 gives 0 and 0x40. In a
// text command the space inside counts as a key of its own.
INSTANTIATE_TEST_SUITE_P(
    Names, KeyCommands,
    ::testing::Values(
        KeyCase{"EnterEscBackspace", "key Enter\nkey Esc\nkey Backspace\n", {13, 27, 8}},
        KeyCase{"ExtendedKeys", "key F6\nkey Left\n", {0, 0x40, 0, 0x4B}},
        KeyCase{"Text", "text hi Y\n", {'h', 'i', ' ', 'Y'}},
        KeyCase{"CommentAndBlankLines", "# a comment\n\n  \nkey a\n", {'a'}},
        KeyCase{"CtrlBreak", "key Ctrl+Break\n", {3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeadlessHost, CtrlBreakEndsTheProgramWhileTheBreakCheckIsOn) {
  MarkedRun run("key Ctrl+Break\nkey 7\n");
  int keys = 0;
  const int code = run.Run([&](Machine& m) {
    return Guarded(m, [&](Machine& m) {
      m.keyboard.SetBreakCheck(true);
      m.keyboard.ReadKey();
      ++keys;
    });
  });
  // The code must differ from 0, which a closed window would give. ReadKey does not return, so the
  // count stays at 0 and the key 7 is not delivered.
  EXPECT_NE(code, 0);
  EXPECT_EQ(keys, 0);
}

// Reads every key as it becomes available, looking after each 50 ms pause.
void PollKeys(Machine& m, int steps) {
  for (int i = 0; i < steps; ++i) {
    m.Pause(50);
    // Asking first keeps ReadKey from waiting, so polling leaves no "wait key" in the trace and
    // does not close the window when the input is used up.
    while (m.keyboard.KeyPressed()) {
      HostOf(m).Trace(std::string("got ") + m.keyboard.ReadKey());
    }
  }
}

TEST(HeadlessHost, AfterFiresDuringPausesAtItsVirtualTime) {
  // 8 is due 250 ms after 7 was typed, 9 another 100 ms later.
  MarkedRun run("key 7\nafter 250 key 8\nafter 100 key 9\n");
  run.Run([](Machine& m) {
    return Guarded(m, [](Machine& m) {
      m.keyboard.ReadKey();
      // Twenty steps of 50 ms end at 1000. The due times 250 and 350 fall on such steps, so each
      // key is seen at the very time it is typed.
      PollKeys(m, 20);
    });
  });
  EXPECT_EQ(Events(run.trace()),
            (std::vector<std::string>{"0 wait key", "0 read 55", "250 read 56", "250 got 8",
                                      "350 read 57", "350 got 9", "1000 exit 0"}));
}

TEST(HeadlessHost, SeveralAftersFireInOnePauseWhichStillEndsOnTime) {
  // Delays add up: a is due at 10, b at 10 + 30 = 40 and c at 40 + 500 = 540. The pause ends at
  // 100 with a and b typed ahead, and c is still to come when KeyPressed is asked.
  MarkedRun run("key 7\nafter 10 key a\nafter 30 key b\nafter 500 key c\n");
  run.Run([](Machine& m) {
    return Guarded(m, [](Machine& m) {
      m.keyboard.ReadKey();
      m.Pause(100);
      const char first = m.keyboard.ReadKey();
      const char second = m.keyboard.ReadKey();
      HostOf(m).Trace(std::string("got ") + first + second);
      HostOf(m).Trace(std::string("pressed ") + (m.keyboard.KeyPressed() ? "yes" : "no"));
    });
  });
  EXPECT_EQ(Events(run.trace()),
            (std::vector<std::string>{"0 wait key", "0 read 55", "100 read 97", "100 read 98",
                                      "100 got ab", "100 pressed no", "100 exit 0"}));
}

TEST(HeadlessHost, AfterReachedInAWaitMovesTheClockToItsTime) {
  // The program never pauses, so the waits alone move the clock: to 500 for x, then to 500 + 200 =
  // 700 for y.
  MarkedRun run("after 500 key x\nafter 200 key y\n");
  run.Run([](Machine& m) {
    return Guarded(m, [](Machine& m) {
      m.keyboard.ReadKey();
      m.keyboard.ReadKey();
    });
  });
  EXPECT_EQ(Events(run.trace()),
            (std::vector<std::string>{"0 wait key", "500 read 120", "500 wait key", "700 read 121",
                                      "700 exit 0"}));
}

TEST(HeadlessHost, EndOfInputClosesTheWindow) {
  MarkedRun run("key 1\n");
  run.Run([](Machine& m) {
    return Guarded(m, [](Machine& m) {
      m.keyboard.ReadKey();
      // The input has already ended here, yet the pause runs its full 40 ms. Only the wait after
      // it closes the window.
      m.Pause(40);
      m.keyboard.WaitKeyPressed();
    });
  });
  EXPECT_EQ(Events(run.trace()),
            (std::vector<std::string>{"0 wait key", "0 read 49", "40 wait keypressed", "40 closed",
                                      "40 exit 0"}));
}

TEST(HeadlessHost, CloseDuringAPauseEndsItAtTheCloseTime) {
  MarkedRun run("key 1\nafter 70 close\n");
  run.Run([](Machine& m) {
    return Guarded(m, [](Machine& m) {
      m.keyboard.ReadKey();
      // The close is due at 70, so the exception leaves this pause 430 ms early and the mark after
      // it is not traced.
      m.Pause(500);
      HostOf(m).Trace("not reached");
    });
  });
  EXPECT_EQ(Events(run.trace()),
            (std::vector<std::string>{"0 wait key", "0 read 49", "70 closed", "70 exit 0"}));
}

struct BadCase {
  const char* name;
  const char* script;
  // Counted from 1. The lines before it must each type exactly one key, because the test takes
  // line - 1 as the number of keys read.
  int line;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadCommands : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadCommands, EndTheRunWithExitCode2AndTheLineNumber) {
  const BadCase& c = GetParam();
  MarkedRun run(c.script);
  int keys = 0;
  const int code = run.Run([&](Machine& m) {
    return Guarded(m, [&](Machine& m) {
      for (;;) {
        m.keyboard.ReadKey();
        // Counted before the pause, since the host reads ahead during a pause and may stop at the
        // bad line there.
        ++keys;
        m.Pause(10);
      }
    });
  });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(keys, c.line - 1);  // every line before the bad one was carried out
  // rfind with position 0 tries only the start of the text, so this checks the prefix and leaves
  // the rest of the message open.
  EXPECT_EQ(run.errors().rfind("tarvo: input line " + std::to_string(c.line) + ": ", 0), 0u)
      << run.errors();
  EXPECT_EQ(run.trace().back().event, "exit 2");
}

// A delay may not be negative and needs a command behind it, which may not be wait. Both close and
// wait refuse an argument, and a mouse move needs two numbers.
INSTANTIATE_TEST_SUITE_P(Mistakes, BadCommands,
                         ::testing::Values(BadCase{"UnknownCommand", "bogus\n", 1},
                                           BadCase{"UnknownKey", "key 1\nkey 2\nkey Nope\n", 3},
                                           BadCase{"MoveNotANumber", "key 1\nmouse move 10 y\n", 2},
                                           BadCase{"UnknownButton", "mouse release up\n", 1},
                                           BadCase{"NegativeDelay", "after -5 key 1\n", 1},
                                           BadCase{"AfterWithoutCommand", "key 1\nafter 10\n", 2},
                                           BadCase{"KeyWithoutName", "key\n", 1},
                                           BadCase{"CloseWithArgument", "close now\n", 1},
                                           BadCase{"WaitWithArgument", "key 1\nwait 5\n", 2},
                                           BadCase{"AfterHoldingWait", "after 10 wait\n", 1},
                                           BadCase{"ShotWithoutFile", "shot\n", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeadlessHost, AMistypedLineIsReportedEvenWhenTheProgramEndsBeforeIt) {
  for (const char* script : {"key 1\nkye 2\n", "key 1\nkey 2\nkey 3\nmouse clik left\n"}) {
    MarkedRun run(script);
    const int code = run.Run([](Machine& m) {
      return Guarded(m, [](Machine& m) {
        m.keyboard.ReadKey();
        m.Pause(10);
      });
    });
    const int bad_line = std::string_view(script).starts_with("key 1\nkye") ? 2 : 4;
    EXPECT_EQ(code, 2) << script;
    EXPECT_EQ(run.errors().rfind("tarvo: input line " + std::to_string(bad_line) + ": ", 0), 0u)
        << run.errors();
    EXPECT_EQ(run.trace().back().event, "exit 2") << script;
  }
}

TEST(HeadlessHost, AStopByAMistypedLineReportsOnlyThatLine) {
  MarkedRun run("bogus\nworse\n");
  const int code =
      run.Run([](Machine& m) { return Guarded(m, [](Machine& m) { m.keyboard.ReadKey(); }); });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(run.errors(), "tarvo: input line 1: unknown command \"bogus\"\n");
}

// One call of the mouse handler, with the fields in the order of the registers AX, BX, CX and DX.
struct MouseEvent {
  std::uint16_t condition, buttons, x, y;
  bool operator==(const MouseEvent&) const = default;
};
// The handler is a plain function with no object to write to, so the events land in this global,
// which the test clears before its run.
std::vector<MouseEvent> mouse_events;

void RecordMouse(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, std::uint16_t dx) {
  mouse_events.push_back({ax, bx, cx, dx});
}

TEST(HeadlessHost, MouseCommandsAreSingleDriverEvents) {
  MachineConfig config;
  config.mouse_buttons = 3;
  MarkedRun run(
      "mouse move 10 20\nmouse press left\nmouse release left 30 40\n"
      "mouse press middle\nmouse press right\nmouse release left+right\n"
      "mouse release middle\n",
      config);
  mouse_events.clear();
  run.Run([](Machine& m) {
    return Guarded(m, [](Machine& m) {
      // The braces zero the registers, and AX = 0 asks the driver for a reset. The handler is
      // installed after it, by function 0x0C.
      MouseRegisters reset{};
      m.mouse.Int33(reset);
      MouseRegisters handler;
      handler.ax = 0x0C;
      // Seven bits for seven kinds of event: movement, and press and release for each of three
      // buttons.
      handler.cx = 0x7F;
      handler.es_dx = RecordMouse;
      m.mouse.Int33(handler);
      for (;;) m.mouse.WaitForEvent();
    });
  });
  // In the second value left counts 1, right 2 and middle 4, so middle and right held together
  // give 6. Releasing left+right is one event with both release bits, and 4 remains. A release
  // with coordinates carries the new position itself, without a separate movement event.
  EXPECT_EQ(mouse_events, (std::vector<MouseEvent>{{kMouseMoved, 0, 10, 20},
                                                   {kLeftPressed, 1, 10, 20},
                                                   {kLeftReleased, 0, 30, 40},
                                                   {kMiddlePressed, 4, 30, 40},
                                                   {kRightPressed, 6, 30, 40},
                                                   {kLeftReleased | kRightReleased, 4, 30, 40},
                                                   {kMiddleReleased, 0, 30, 40}}));
}

RgbImage ReadPng(const std::filesystem::path& path) {
  png_image png;
  // The simplified libpng interface needs the structure zeroed and its version set before the
  // first call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  RgbImage image;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
  png.format = PNG_FORMAT_RGB;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  // PNG_IMAGE_SIZE depends on the format, so the format must be set first. With RGB it comes to
  // width * height * 3 bytes.
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 means rows without padding, which PixelAt relies on. If decoding fails the
  // pixels are cleared, so a size check catches it.
  if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) image.rgb.clear();
  return image;
}

// The point must lie inside an image that was read in full. At a width of 640, the pixel (100, 50)
// starts at byte (50 * 640 + 100) * 3 = 96300.
Rgb PixelAt(const RgbImage& image, int x, int y) {
  const auto* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
  return {p[0], p[1], p[2]};
}

TEST(HeadlessHost, ShotWritesThePictureAsAPng) {
  MarkedRun shooting;
  const auto file = shooting.directory() / "screen.png";
  // The shot stands before the key, so it is taken when the program comes to wait, after the
  // drawing and the palette change.
  shooting.AddScript("shot " + file.string() + "\nkey x\n");
  shooting.Run([](Machine& m) {
    return Guarded(m, [](Machine& m) {
      OpenGraphics(m);
      m.display.SetFillStyle(kSolidFill, 1);
      m.display.Bar(100, 50, 109, 59);
      m.display.SetPalette(1, 62);  // bright yellow: 2*R+r' = 3, 2*G+g' = 3, 2*B+b' = 1
      m.keyboard.ReadKey();
    });
  });
  const RgbImage image = ReadPng(file);
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 200);
  ASSERT_EQ(image.rgb.size(), 640u * 200u * 3u);
  // The palette was changed after the bar was drawn, and the bar follows it. A level from 0 to 3
  // is worth 85 each, so 3, 3, 1 gives 255, 255, 85. Bar fills both of its corners, which is why
  // 109 is lit and 110 is not.
  EXPECT_EQ(PixelAt(image, 100, 50), (Rgb{255, 255, 85}));
  EXPECT_EQ(PixelAt(image, 109, 59), (Rgb{255, 255, 85}));
  EXPECT_EQ(PixelAt(image, 110, 59), (Rgb{0, 0, 0}));
  EXPECT_EQ(PixelAt(image, 99, 50), (Rgb{0, 0, 0}));
}

TEST(HeadlessHost, ShotDuringAPauseShowsThePictureAtItsTime) {
  MarkedRun run("key 1\n");
  const auto lit = run.directory() / "lit.png";
  // The square is lit from 100 to 400 ms; the shot is taken at 250.
  run.AddScript("after 250 shot " + lit.string() + "\n");
  run.Run([](Machine& m) {
    return Guarded(m, [](Machine& m) {
      OpenGraphics(m);
      m.display.SetFillStyle(kSolidFill, 4);
      m.display.Bar(0, 0, 9, 9);
      m.keyboard.ReadKey();
      m.Pause(100);
      // All six colour bits are set, so the square turns white. A picture taken after the pause
      // below would show entry 4 in its own colour again.
      m.display.SetPalette(4, 63);
      m.Pause(300);
      m.display.SetPalette(4, 4);
      m.Pause(100);
    });
  });
  const RgbImage image = ReadPng(lit);
  ASSERT_EQ(image.width, 640);
  EXPECT_EQ(PixelAt(image, 5, 5), (Rgb{255, 255, 255}));
}

TEST(HeadlessHost, ShotThatCannotBeWrittenIsAnInputError) {
  // A file that cannot be written is treated like a mistyped line: the run stops with code 2 and
  // names the line.
  MarkedRun run("shot /nonexistent-dir/x.png\n");
  const int code =
      run.Run([](Machine& m) { return Guarded(m, [](Machine& m) { m.keyboard.ReadKey(); }); });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(run.errors().rfind("tarvo: input line 1: cannot write", 0), 0u) << run.errors();
}

TEST(HeadlessHost, DumpWritesTheVisualPageIndicesAsPgm) {
  MarkedRun run;
  const auto page0 = run.directory() / "page0.pgm";
  const auto page1 = run.directory() / "page1.pgm";
  run.AddScript("dump " + page0.string() + "\nkey x\ndump " + page1.string() + "\nkey y\n");
  run.Run([](Machine& m) {
    return Guarded(m, [](Machine& m) {
      OpenGraphics(m);
      m.display.PutPixel(3, 2, 5);
      m.display.PutPixel(639, 199, 15);
      // From here drawing goes to page 1 while page 0 is still shown. The first dump must
      // therefore hold the pixels of page 0, although page 1 is the active one.
      m.display.SetActivePage(1);
      m.display.PutPixel(4, 2, 9);
      m.keyboard.ReadKey();
      m.display.SetVisualPage(1);
      m.keyboard.ReadKey();
    });
  });
  // The largest value is 15 because each byte is a colour index from 0 to 15, not a brightness.
  // The pixels follow the header at one byte each.
  const std::string header = "P5\n640 200\n15\n";
  const std::string first = ReadFile(page0);
  ASSERT_EQ(first.size(), header.size() + 640 * 200);
  EXPECT_EQ(first.substr(0, header.size()), header);
  std::vector<int> expected(640 * 200, 0);
  // Rows follow each other without padding, so the pixel (3, 2) is at 2 * 640 + 3 = 1283.
  // Comparing the whole page also catches pixels that should have stayed 0.
  expected[2 * 640 + 3] = 5;
  expected[199 * 640 + 639] = 15;
  EXPECT_EQ(std::vector<int>(first.begin() + static_cast<long>(header.size()), first.end()),
            expected);
  const std::string second = ReadFile(page1);
  ASSERT_EQ(second.size(), header.size() + 640 * 200);
  EXPECT_EQ(second[header.size() + 2 * 640 + 4], 9);
  EXPECT_EQ(second[header.size() + 2 * 640 + 3], 0);
}

// Reads the trace file at each blocking read: what a driver program sees.
class TraceWatcher : public LineSource {
 public:
  TraceWatcher(std::filesystem::path trace, std::vector<std::string> answers)
      : trace_(std::move(trace)), answers_(std::move(answers)) {}
  std::optional<std::string> Next(bool block) override {
    // A read ahead that may not block gets nothing and is not recorded, so each entry in seen
    // belongs to a blocking read.
    if (!block) return std::nullopt;
    // Recorded before the check for the end, so the read that finds no more answers is in the list
    // too: two answers can give three entries.
    seen.push_back(ReadFile(trace_));
    if (next_ == answers_.size()) return std::nullopt;
    return answers_[next_++];
  }
  std::vector<std::string> seen;

 private:
  std::filesystem::path trace_;
  std::vector<std::string> answers_;
  std::size_t next_ = 0;
};

// A small program on the host, its lines given by a TraceWatcher: what the
// driver saw at each read, and the whole trace.
struct Watched {
  std::vector<std::string> seen;
  std::string trace;
};

// The trace goes to a real file that the watcher opens again by its path, so it sees only what the
// host has flushed by then.
Watched RunWatched(std::vector<std::string> answers, const std::function<void(Machine&)>& body) {
  toolkit::TempDir files("tarvo-host");
  const auto path = files / "trace.txt";
  std::ofstream trace(path);
  TraceWatcher input(path, std::move(answers));
  std::ostringstream errors;
  HeadlessHost host(input, trace, errors);
  MachineConfig config;
  config.directory = files.path();
  Machine m(host, config);
  // Finish is not called here, so these traces end without an exit line.
  Guarded(m, body);
  // Writes out what the stream still holds; the trace is read back only after that.
  trace.close();
  return {input.seen, ReadFile(path)};
}

TEST(HeadlessHost, TraceIsFlushedBeforeTheNextCommandIsRead) {
  // The pause needs the next line too: it might be an "after" due meanwhile.
  const Watched run = RunWatched({"key 5", "wait"}, [](Machine& m) {
    m.keyboard.ReadKey();
    m.Pause(30);
    m.keyboard.ReadKey();
  });
  // Two lines but three blocking reads: at the first key wait, in the pause, and at the last key
  // wait, which finds the end of the input.
  ASSERT_EQ(run.seen.size(), 3u);
  EXPECT_EQ(run.seen[0], "0 wait key\n");
  EXPECT_EQ(run.seen[1], "0 wait key\n0 read 53\n");
  EXPECT_EQ(run.seen[2], "0 wait key\n0 read 53\n30 wait key\n");
}

// "wait" lets the pause go on without the next line, which the host reads
// only at the program's next wait; an "after" behind it counts from the
// command before it, and is overdue there.
TEST(HeadlessHost, WaitHoldsTheNextLineUntilTheProgramWaits) {
  const Watched run = RunWatched({"key 5", "wait", "after 10 key 6"}, [](Machine& m) {
    m.keyboard.ReadKey();
    m.Pause(30);
    m.Pause(30);
    m.keyboard.ReadKey();
  });
  ASSERT_EQ(run.seen.size(), 3u);
  EXPECT_EQ(run.seen[1], "0 wait key\n0 read 53\n") << "the first pause needs the next line";
  EXPECT_EQ(run.seen[2], "0 wait key\n0 read 53\n60 wait key\n") << "the second does not";
  // The key 6 was due at 0 + 10 = 10 but is read only at 60, so it is typed at once and not at 70.
  EXPECT_EQ(run.trace, "0 wait key\n0 read 53\n60 wait key\n60 read 54\n");
}

TEST(HeadlessHost, ResponderAnswersWhatItSeesInTheTrace) {
  int calls = 0;
  MarkedRun run([&](const std::vector<TraceLine>& trace) -> std::optional<std::string> {
    ++calls;
    // Being asked at any other moment gives a command the host refuses, so the expected trace
    // would no longer match.
    if (trace.back().event != "wait key") return "bogus";
    if (calls == 1) return "key 4\nafter 60 key 6";  // 6 is typed ahead, during the pause
    if (calls == 2) return "after 10 key 8";         // overdue when it arrives: carried out at once
    return std::nullopt;
  });
  run.Run([](Machine& m) {
    return Guarded(m, [](Machine& m) {
      m.keyboard.ReadKey();
      m.Pause(100);
      for (;;) m.keyboard.ReadKey();
    });
  });
  // The key 6 is due at 60, inside the pause, so its read at 100 needs no wait. The key 8 counts
  // from there and is due at 70, already past when it arrives at 100. The third question gets no
  // answer, which closes the window.
  EXPECT_EQ(Events(run.trace()),
            (std::vector<std::string>{"0 wait key", "0 read 52", "100 read 54", "100 wait key",
                                      "100 read 56", "100 wait key", "100 closed", "100 exit 0"}));
  EXPECT_EQ(calls, 3);
}

// Reads a little-endian number by starting at its highest byte: 80 BB 00 00 gives 0xBB80 = 48000.
// The cast to an unsigned byte keeps a char with its top bit set from filling the higher bits with
// ones.
std::uint32_t Le(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

TEST(HeadlessHost, FinishWritesTheWholeRunsSoundAsWav) {
  toolkit::TempDir files("tarvo-host");
  const auto wav = files / "run.wav";
  HeadlessOptions options;
  options.audio = wav;
  MarkedRun run("", MachineConfig{}, options);
  // The program waits for no key, so the empty script does not close its window and Guarded is not
  // needed.
  run.Run([](Machine& m) {
    m.Pause(100);
    m.speaker.Tone(1000);
    m.Pause(100);
    m.speaker.Silence();
    m.Pause(100);
    return 0;
  });
  const std::string data = ReadFile(wav);
  ASSERT_EQ(data.size(), 44u + 300 * 48 * 2);  // 0.3 s at 48 kHz, 2 bytes a sample
  EXPECT_EQ(data.substr(0, 4), "RIFF");
  // The RIFF length leaves out the first 8 bytes: of 28844 bytes in the file, it counts 28836.
  EXPECT_EQ(Le(data, 4, 4), data.size() - 8);
  EXPECT_EQ(data.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(Le(data, 20, 2), 1u);      // PCM
  EXPECT_EQ(Le(data, 22, 2), 1u);      // mono
  EXPECT_EQ(Le(data, 24, 4), 48000u);  // rate
  EXPECT_EQ(Le(data, 34, 2), 16u);     // bits
  EXPECT_EQ(data.substr(36, 4), "data");
  EXPECT_EQ(Le(data, 40, 4), 300u * 48 * 2);
  // One millisecond is 48 samples, and sample i starts at byte 44 + 2 * i. The cast to 16 signed
  // bits brings back the negative half of the wave.
  auto peak = [&](int from_ms, int to_ms) {
    int p = 0;
    for (int i = from_ms * 48; i < to_ms * 48; ++i) {
      p = std::max(p, std::abs(static_cast<std::int16_t>(Le(data, 44 + 2 * i, 2))));
    }
    return p;
  };
  EXPECT_EQ(peak(0, 100), 0);
  // The ranges start 10 ms after each change of the speaker, so the edge itself is not measured.
  // After the tone the limit is 30 and not 0, which leaves room for a fading rest.
  EXPECT_GT(peak(110, 190), 4000);  // about -12 dBFS is 8,200
  EXPECT_LT(peak(210, 300), 30);
  EXPECT_EQ(run.trace().back().event, "exit 0");
}

TEST(FdLineSource, ReadAheadTakesOnlyWhatHasArrived) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FdLineSource source(fds[0]);
  // The pipe is empty but still open, so a read that waited would hang the test here.
  EXPECT_EQ(source.Next(false), std::nullopt);
  ASSERT_EQ(write(fds[1], "one\r\ntw", 7), 7);
  EXPECT_EQ(source.Next(false), "one");
  EXPECT_EQ(source.Next(false), std::nullopt);  // half a line is not a line yet
  ASSERT_EQ(write(fds[1], "o\nthree", 7), 7);
  // With the writing end closed the reader can see the end of the input. Otherwise the blocking
  // reads below would wait for more after "three".
  close(fds[1]);
  // The "tw" kept from the earlier write is joined with the "o" that came later.
  EXPECT_EQ(source.Next(true), "two");
  EXPECT_EQ(source.Next(true), "three");  // the last line needs no newline
  EXPECT_EQ(source.Next(true), std::nullopt);
  EXPECT_EQ(source.Next(false), std::nullopt);
  close(fds[0]);
}

// An output stream into a pipe that passes text on only when flushed, as a
// process's buffered standard output does.
class PipeBuf : public std::streambuf {
 public:
  explicit PipeBuf(int fd) : fd_(fd) {}

 protected:
  // The buffer has no put area, so a single character written to the stream comes through here. It
  // is only held, as in xsputn, until sync sends it.
  int overflow(int c) override {
    if (c != traits_type::eof()) held_ += static_cast<char>(c);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    held_.append(s, static_cast<std::size_t>(n));
    return n;
  }
  int sync() override {
    // write may take only part of the text, so the loop goes on from what is done. Returning -1
    // makes the flush fail on the stream.
    for (std::size_t done = 0; done < held_.size();) {
      const ssize_t n = write(fd_, held_.data() + done, held_.size() - done);
      if (n <= 0) return -1;
      done += static_cast<std::size_t>(n);
    }
    held_.clear();
    return 0;
  }

 private:
  int fd_;
  std::string held_;
};

TEST(HeadlessHost, DriverOnRealPipesAnswersWhatItSeesAndItsAfterFiresInThePause) {
  int input[2];
  int trace[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(trace), 0);
  // The driver writes nothing until the trace shows the key wait, then types a
  // key and, in the same write, one more due 30 ms later.
  std::string seen;
  std::thread driver([&] {
    char chunk[256];
    bool answered = false;
    // read gives 0 once the writing end of the trace pipe is closed, and that ends the thread.
    for (ssize_t n; (n = read(trace[0], chunk, sizeof chunk)) > 0;) {
      seen.append(chunk, static_cast<std::size_t>(n));
      // Searches all the text so far, because the event may arrive split over two reads.
      if (!answered && seen.find("wait key\n") != std::string::npos) {
        const std::string answer = "key y\nafter 30 key z\n";
        EXPECT_EQ(write(input[1], answer.data(), answer.size()),
                  static_cast<ssize_t>(answer.size()));
        // Ends the host's input after these two lines, so the program's last key wait closes the
        // window.
        close(input[1]);
        answered = true;
      }
    }
  });
  {
    PipeBuf buffer(trace[1]);
    std::ostream out(&buffer);
    FdLineSource source(input[0]);
    std::ostringstream errors;
    toolkit::TempDir files("tarvo-host");
    HeadlessHost host(source, out, errors);
    MachineConfig config;
    config.directory = files.path();
    Machine m(host, config);
    const int code = Guarded(m, [](Machine& m) {
      m.keyboard.ReadKey();
      // Two steps look at 50 and 100 ms. The key z is typed at 30 and so is seen at 50.
      PollKeys(m, 2);
      m.keyboard.ReadKey();
    });
    // Adds the exit line, and must come while the stream and its pipe are still open.
    host.Finish(code);
  }
  // Must come before the join: the driver reads until this end is closed, and join would otherwise
  // wait forever. The text in seen is compared only once the thread has ended.
  close(trace[1]);
  driver.join();
  close(input[0]);
  close(trace[0]);
  EXPECT_EQ(
      seen,
      "0 wait key\n0 read 121\n50 read 122\n50 got z\n100 wait key\n100 closed\n100 exit 0\n");
}

}  // namespace
}  // namespace tarvo
