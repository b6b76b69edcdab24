#include "questions/boss_screen.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_host.h"
#include "support/game_player.h"
#include "support/moments.h"
#include "support/picture_region.h"
#include "support/record_image.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using toolkit::GamePlayer;
using toolkit::HeadlessRun;
using toolkit::Moment;
using toolkit::RecordImage;
using toolkit::Snap;
using toolkit::TextsAt;
using toolkit::TraceLine;
using toolkit::Turn;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    out.push_back(text.substr(from, end - from));
    from = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

// Plays games with a GamePlayer and, in the chosen turn, calls up the boss
// screen after `before` squares, types the lines, then finishes the turn.
// From the call on it gives one command a wait and notes what it saw.
struct BossPlan {
  int game = 1, round = 1;
  std::size_t before = 0;  // squares pressed before the boss screen
  std::vector<std::string> call = {"key b"};
  std::vector<std::string> lines = {"EXIT"};
  bool close_at_last_prompt = false;  // the window closes instead of the last line
  bool mouse = false;
};

class BossVisit {
 public:
  explicit BossVisit(BossPlan plan)
      : plan_(std::move(plan)), player_([this](const Turn& t) { return Policy(t); }) {
    // Yes until the game of the boss screen, then no.
    std::vector<std::string> again(static_cast<std::size_t>(plan_.game - 1), "key y");
    again.push_back("key n");
    player_.Answer("[Y] Play Again [N]", again);
    if (plan_.mouse) {
      player_.Answer("Using A Mouse To Play?", {"mouse release left"});
      player_.AnswerByMouse("Play Level [1] [2] [3]", {"mouse release left"});
      player_.Answer("Click When Ready", {"mouse release left"});
      std::vector<std::string> clicks(static_cast<std::size_t>(plan_.game - 1),
                                      "mouse release left");
      clicks.push_back("mouse release right");
      player_.AnswerByMouse("[Y] Play Again [N]", clicks);
      player_.AnswerByMouse("[Y] Keep Mouse [N]", {"mouse release left"});
    }
  }

  HeadlessRun::Responder Responder() {
    return [this](const std::vector<TraceLine>& trace) { return Answer(*run_, trace); };
  }
  // Runs once, at the first prompt, before the first line is typed.
  void AtFirstPrompt(std::function<void()> hook) { at_first_prompt_ = std::move(hook); }
  // The run whose machine is looked at; set before it runs.
  void Watch(HeadlessRun& run) { run_ = &run; }

  const std::vector<Moment>& moments() const { return moments_; }
  // The wait at which the boss screen was called up.
  const Moment& Called() const { return *Find(plan_.call.front()); }
  // The prompts: the first one, then the one after each line typed.
  std::vector<Moment> Prompts() const {
    std::vector<Moment> out;
    bool fresh = true;
    for (const Moment& m : moments_) {
      if (m.wait == "wait line" && fresh) out.push_back(m);
      fresh = m.wait != "wait line" || m.next == "key Enter";
    }
    return out;
  }
  // The first wait for a move after the boss screen.
  const Moment* Back() const {
    bool in_boss = false;
    for (const Moment& m : moments_) {
      if (m.wait == "wait line") in_boss = true;
      if (in_boss && m.wait != "wait line") return &m;
    }
    return nullptr;
  }

 private:
  const Moment* Find(const std::string& next) const {
    for (const Moment& m : moments_) {
      if (m.next == next) return &m;
    }
    return nullptr;
  }

  std::string Policy(const Turn& t) {
    if (t.game < plan_.game) return t.MissAt(0);
    if (t.game > plan_.game || t.round > plan_.round || called_) return t.MissAt(0);
    if (t.round < plan_.round) return t.All();
    called_ = true;
    for (const std::string& l : Lines(t.Presses(0, plan_.before))) queue_.push_back(l);
    for (const std::string& c : plan_.call) queue_.push_back(c);
    for (std::size_t i = 0; i < plan_.lines.size(); ++i) {
      if (plan_.close_at_last_prompt && i + 1 == plan_.lines.size()) {
        queue_.push_back("close");
        break;
      }
      if (!plan_.lines[i].empty()) queue_.push_back("text " + plan_.lines[i]);
      queue_.push_back("key Enter");
    }
    for (const std::string& l : Lines(t.Presses(plan_.before, t.squares.size()))) {
      queue_.push_back(l);
    }
    return "";
  }

  std::optional<std::string> Answer(HeadlessRun& run, const std::vector<TraceLine>& trace) {
    if (queue_.empty()) {
      std::optional<std::string> answer = player_(trace);
      if (!answer || !answer->empty() || queue_.empty()) return answer;
    }
    Moment at = Snap(run, trace, queue_.front());
    const bool first_prompt = at.wait == "wait line" && at_first_prompt_;
    moments_.push_back(std::move(at));
    if (first_prompt) std::exchange(at_first_prompt_, nullptr)();
    std::string command = queue_.front();
    queue_.pop_front();
    return command;
  }

  BossPlan plan_;
  HeadlessRun* run_ = nullptr;
  std::function<void()> at_first_prompt_;
  GamePlayer player_;
  std::deque<std::string> queue_;
  bool called_ = false;
  std::vector<Moment> moments_;
};

MachineConfig Config(std::size_t heap = 16 << 20, int mouse_buttons = 0) {
  MachineConfig config;
  config.seed = 3;
  config.heap_bytes = heap;
  config.mouse_buttons = mouse_buttons;
  return config;
}

// The console's output, colours and lines read from the call on, as the trace gives them.
std::vector<std::string> ConsoleEvents(const std::vector<TraceLine>& trace) {
  std::vector<std::string> out;
  for (const TraceLine& l : trace) {
    const std::string& e = l.event;
    if (e.rfind("console ", 0) == 0 || e.rfind("read-line ", 0) == 0 ||
        e.rfind("textcolor ", 0) == 0 || e == "textmode" || e == "clrscr" ||
        e.rfind("graphics ", 0) == 0) {
      out.push_back(e);
    }
  }
  return out;
}

TEST(BossScreen, FirstScreenIsTheWhiteHintAnEmptyLineAndTheYellowPrompt) {
  BossVisit visit({});
  HeadlessRun run(visit.Responder(), Config());
  visit.Watch(run);
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<Moment> prompts = visit.Prompts();
  ASSERT_FALSE(prompts.empty());
  const Moment& first = prompts.front();
  EXPECT_EQ(first.Row(0), "Type EXIT to return...");
  EXPECT_EQ(first.Row(1), "");
  EXPECT_EQ(first.Row(2), "C:\\>");
  for (int c = 0; c < 22; ++c) EXPECT_EQ(first.Attr(0, c), 0x0F) << c;
  for (int c = 0; c < 4; ++c) EXPECT_EQ(first.Attr(2, c), 0x0E) << c;
  for (int r = 3; r < Console::kRows; ++r) EXPECT_EQ(first.Row(r), "") << r;
  EXPECT_EQ(first.cursor_x, 4);
  EXPECT_EQ(first.cursor_y, 2);
}

TEST(BossScreen, OnlyTheFourExactLinesActAndABlankLineOnlyPromptsAgain) {
  BossPlan plan;
  plan.lines = {"Exit", "EXIT ", " exit", "", "   ", "dir", "cls", "EXIT"};
  BossVisit visit(plan);
  HeadlessRun run(visit.Responder(), Config());
  visit.Watch(run);
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<std::string> events = ConsoleEvents(run.trace());
  const auto from = std::find(events.begin(), events.end(), "textmode");
  ASSERT_NE(from, events.end());
  const std::string prompt = "console \"C:\\\\>\"";
  const std::string bad = "console \"Bad command or file name\\n\"";
  const std::string empty = "console \"\\n\"";
  const std::vector<std::string> expected = {"textmode",
                                             "textcolor 15",
                                             "console \"Type EXIT to return...\\n\"",
                                             empty,
                                             "textcolor 14",
                                             prompt,
                                             "read-line \"Exit\"",
                                             bad,
                                             empty,
                                             prompt,
                                             "read-line \"EXIT \"",
                                             bad,
                                             empty,
                                             prompt,
                                             "read-line \" exit\"",
                                             bad,
                                             empty,
                                             prompt,
                                             "read-line \"\"",
                                             prompt,
                                             "read-line \"   \"",
                                             prompt,
                                             "read-line \"dir\"",
                                             bad,
                                             empty,
                                             prompt,
                                             "read-line \"cls\"",
                                             "clrscr",
                                             prompt,
                                             "read-line \"EXIT\"",
                                             "graphics 4 0 0"};
  EXPECT_EQ(std::vector<std::string>(
                from, from + std::min<std::ptrdiff_t>(events.end() - from, expected.size())),
            expected);

  // What the screen shows: the typed lines echoed in yellow; after "cls" the
  // next prompt stands on the top line, still yellow.
  const std::vector<Moment> prompts = visit.Prompts();
  ASSERT_EQ(prompts.size(), plan.lines.size());
  const Moment& after_exit = prompts[1];
  EXPECT_EQ(after_exit.Row(2), "C:\\>Exit");
  EXPECT_EQ(after_exit.Row(3), "Bad command or file name");
  EXPECT_EQ(after_exit.Row(4), "");
  EXPECT_EQ(after_exit.Row(5), "C:\\>");
  for (int c = 0; c < 8; ++c) EXPECT_EQ(after_exit.Attr(2, c), 0x0E) << c;
  const Moment& after_blank = prompts[5];
  EXPECT_EQ(after_blank.Row(after_blank.cursor_y - 1), "C:\\>");
  EXPECT_EQ(after_blank.Row(after_blank.cursor_y), "C:\\>");
  const Moment& after_cls = prompts[7];
  EXPECT_EQ(after_cls.Row(0), "C:\\>");
  for (int r = 1; r < Console::kRows; ++r) EXPECT_EQ(after_cls.Row(r), "") << r;
  EXPECT_EQ(after_cls.cursor_y, 0);
  EXPECT_EQ(after_cls.cursor_x, 4);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(after_cls.Attr(0, c), 0x0E) << c;
}

TEST(BossScreen, CapitalClsClearsAndLowerCaseExitLeaves) {
  BossPlan plan;
  plan.lines = {"CLS", "exit"};
  BossVisit visit(plan);
  HeadlessRun run(visit.Responder(), Config());
  visit.Watch(run);
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<std::string> events = ConsoleEvents(run.trace());
  const auto from = std::find(events.begin(), events.end(), "read-line \"CLS\"");
  ASSERT_NE(from, events.end());
  const std::vector<std::string> expected = {"read-line \"CLS\"", "clrscr", "console \"C:\\\\>\"",
                                             "read-line \"exit\"", "graphics 4 0 0"};
  EXPECT_EQ(std::vector<std::string>(
                from, from + std::min<std::ptrdiff_t>(events.end() - from, expected.size())),
            expected);
  const Moment* back = visit.Back();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->page, visit.Called().page);
}

// Where the picture waits: four heap blocks when 64,000 bytes are free, else
// "temp.scr" in the current directory.
struct PathCase {
  const char* name;
  std::size_t heap;
  bool file;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class BossPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(BossPathTest, ExitGivesBackEveryPixelAndTheGameGoesOnWhereItWas) {
  BossPlan plan;
  plan.round = 2;
  plan.before = 1;
  BossVisit visit(plan);
  HeadlessRun run(visit.Responder(), Config(GetParam().heap));
  visit.Watch(run);
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const Moment& called = visit.Called();
  const Moment* back = visit.Back();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->page, called.page);
  // The re-opened display has the default palette but for entry 3 (colour 5
  // again); entry 0 is black until the game sets its background again.
  EXPECT_EQ(called.palette[0], 20);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(back->palette[i], called.palette[i]) << i;
  EXPECT_EQ(back->palette[3], 5);
  EXPECT_EQ(back->palette[0], 0);
  // Colour values 6 and 7 are set again after the re-open's default table.
  toolkit::FakeHost host;
  Machine fresh(host, MachineConfig{});
  fresh.display.SetRGBPalette(6, 0, 0, 0);
  fresh.display.SetRGBPalette(7, 112, 96, 0);
  for (int v : {6, 7}) {
    EXPECT_EQ(run.machine().display.ColourValueRgb(v), fresh.display.ColourValueRgb(v)) << v;
  }
  // The turn went on at its second square: round 2 scored, round 3 played.
  EXPECT_EQ(TextsAt(run.trace(), 88, 97, 6), (std::vector<std::string>{"0", "100", "300"}));

  for (const Moment& prompt : visit.Prompts()) {
    if (GetParam().file) {
      ASSERT_TRUE(prompt.temp_size.has_value());
      EXPECT_EQ(*prompt.temp_size, 64000u);
    } else {
      EXPECT_FALSE(prompt.temp_size.has_value());
    }
  }
  EXPECT_FALSE(back->temp_size.has_value());
  EXPECT_FALSE(std::filesystem::exists(run.directory() / "temp.scr"));
}

INSTANTIATE_TEST_SUITE_P(Paths, BossPathTest,
                         ::testing::Values(PathCase{"Memory", 16 << 20, false},
                                           PathCase{"JustEnoughMemory", 64000, false},
                                           PathCase{"File", 63999, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BossScreen, AColourKeyBCallsItUpAndCountsAsNoPress) {
  RecordImage keys;
  keys.keys = "B854";  // B is the top left square's key
  BossPlan plan;
  BossVisit visit(plan);
  HeadlessRun run(visit.Responder(), Config());
  keys.Write(run.directory());
  visit.Watch(run);
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<TraceLine>& trace = run.trace();
  // The press gave the boss screen and nothing else: after it the turn waits
  // again with no square lit, the first square still to be pressed.
  const Moment* back = visit.Back();
  ASSERT_NE(back, nullptr);
  for (std::size_t i = visit.Called().line; i < back->line; ++i) {
    EXPECT_EQ(toolkit::LitSquare(trace[i].event), 0) << trace[i].event;
    EXPECT_EQ(trace[i].event.rfind("text ", 0), std::string::npos) << trace[i].event;
  }
  EXPECT_EQ(back->wait, "wait key");
  EXPECT_EQ(TextsAt(trace, 88, 97, 6), (std::vector<std::string>{"0", "100"}));
  ASSERT_TRUE(keys.Read(run.directory()));
  EXPECT_EQ(keys.keys, "B854");
}

TEST(BossScreen, InMouseModeThePointerStaysHiddenUntilThePictureIsBack) {
  BossPlan plan;
  plan.mouse = true;
  plan.call = {"mouse release middle", "mouse release middle"};
  BossVisit visit(plan);
  HeadlessRun run(visit.Responder(), Config(16 << 20, 3));
  visit.Watch(run);
  ASSERT_EQ(run.Run(), 0) << run.errors();
  const std::vector<TraceLine>& trace = run.trace();
  const Moment* back = visit.Back();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->wait, "wait mouse");
  std::size_t off = 0, textmode = 0, page0 = 0, on = 0;
  for (std::size_t i = visit.Called().line; i < back->line; ++i) {
    const std::string& e = trace[i].event;
    if (e == "pointer off" && off == 0) off = i;
    if (e == "textmode") textmode = i;
    if (e == "page 0") page0 = i;
    if (e == "pointer on") on = i;
  }
  ASSERT_NE(off, 0u);
  EXPECT_LT(off, textmode);
  EXPECT_LT(textmode, page0);
  EXPECT_GT(on, page0);
  for (std::size_t i = off; i < page0; ++i) EXPECT_NE(trace[i].event, "pointer on");
  EXPECT_EQ(TextsAt(trace, 88, 97, 6), (std::vector<std::string>{"0", "100"}));
}

// The picture cannot go to "temp.scr" or come back from it: the message, the
// records saved as at a normal end, the mouse driver reset, the I/O result as
// the exit code.
struct FaultCase {
  const char* name;
  std::optional<FileOp> op;  // injected before the run
  int injected = 0;
  bool truncate_at_prompt = false;  // else deleted at the prompt, when no op
  int code = 0;
  const char* message = "";
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class BossFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(BossFaultTest, EndsWithTheMessageTheRecordsSavedAndTheIoResult) {
  const FaultCase& c = GetParam();
  BossPlan plan;
  plan.game = 2;  // one finished game to be counted in the records
  BossVisit visit(plan);
  HeadlessRun run(visit.Responder(), Config(63999));
  visit.Watch(run);
  if (c.op) run.machine().files.FailNext(*c.op, c.injected);
  if (!c.op) {
    visit.AtFirstPrompt([&run, truncate = c.truncate_at_prompt] {
      const std::filesystem::path temp = run.directory() / "temp.scr";
      if (truncate) {
        std::filesystem::resize_file(temp, 20000);
      } else {
        std::filesystem::remove(temp);
      }
    });
  }
  EXPECT_EQ(run.Run(), c.code) << run.errors();
  const std::vector<TraceLine>& trace = run.trace();
  const std::string message = std::string("console \"") + c.message + "\\n\"";
  std::size_t at = trace.size();
  for (std::size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].event == message) at = i;
  }
  ASSERT_LT(at, trace.size()) << message << "\n" << run.trace_text();
  // Nothing is drawn or asked after the message: the mouse driver is reset and the program ends.
  std::vector<std::string> after;
  for (std::size_t i = at + 1; i < trace.size(); ++i) after.push_back(trace[i].event);
  EXPECT_EQ(after, (std::vector<std::string>{"mouse-reset 0 0", "exit " + std::to_string(c.code)}));
  RecordImage records;
  ASSERT_TRUE(records.Read(run.directory()));
  EXPECT_EQ(records.games[0], 1);
  EXPECT_EQ(records.keys, "7854");
  EXPECT_EQ(records.best[0], 7);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BossFaultTest,
    ::testing::Values(FaultCase{"SaveDenied", FileOp::Create, kDosAccessDenied, false, 5,
                                "IOError #5 while saving screen to disk"},
                      FaultCase{"SaveDiskFull", FileOp::Write, kDosDiskWriteError, false, 101,
                                "IOError #101 while saving screen to disk"},
                      FaultCase{"ReadShortFile", std::nullopt, 0, true, 100,
                                "IOError #100 while reading screen from disk"},
                      FaultCase{"ReadMissingFile", std::nullopt, 0, false, 2,
                                "IOError #2 while reading screen from disk"}),
    [](const auto& info) { return std::string(info.param.name); });

// The message goes through the screen services onto the graphics screen: a
// mode set has put their cursor home, so it stands on the top text row, in the
// console's colour (yellow since the prompt), each cell on black.
struct MessageCase {
  const char* name;
  std::vector<std::string> call;
  FileOp op;  // armed at the first prompt of the first visit
  int code;
  const char* message;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class BossMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(BossMessageTest, StandsOnTheTopRowInYellow) {
  const MessageCase& c = GetParam();
  BossPlan plan;
  plan.call = c.call;
  BossVisit visit(plan);
  HeadlessRun run(visit.Responder(), Config(63999));
  visit.Watch(run);
  Files& files = run.machine().files;
  visit.AtFirstPrompt([&files, op = c.op] { files.FailNext(op, kDosAccessDenied); });
  EXPECT_EQ(run.Run(), c.code) << run.errors();
  Display& shown = run.machine().display;
  const std::uint8_t* page = shown.PagePixels(shown.GetVisualPage());

  toolkit::FreshScreen fresh;
  fresh.display.SetColor(14);
  fresh.display.OutTextXY(0, 0, c.message);
  const std::uint8_t* expected = fresh.display.PagePixels(0);
  const int width = 8 * static_cast<int>(std::string(c.message).size());
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < width; ++x) {
      ASSERT_EQ(page[y * 640 + x], expected[y * 640 + x]) << "x " << x << " y " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, BossMessageTest,
                         ::testing::Values(MessageCase{"Reading",
                                                       {"key b"},
                                                       FileOp::Open,
                                                       2,
                                                       "IOError #2 while reading screen from disk"},
                                           MessageCase{"SavingAtTheSecondVisit",
                                                       {"key b", "text EXIT", "key Enter", "key b"},
                                                       FileOp::Create,
                                                       5,
                                                       "IOError #5 while saving screen to disk"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A close or delete of "temp.scr" that fails ends the program with the run
// time's report and number; the session's records are saved all the same.
struct RunTimeFaultCase {
  const char* name;
  FileOp op;
  bool at_prompt;  // armed at the first prompt, else before the run
  const char* report;
};

void PrintTo(const RunTimeFaultCase& c, std::ostream* os) { *os << c.name; }

class BossRunTimeFaultTest : public ::testing::TestWithParam<RunTimeFaultCase> {};

TEST_P(BossRunTimeFaultTest, EndsWithTheNumberAndTheRecordsSaved) {
  const RunTimeFaultCase& c = GetParam();
  BossPlan plan;
  plan.game = 2;
  BossVisit visit(plan);
  HeadlessRun run(visit.Responder(), Config(63999));
  visit.Watch(run);
  Files& files = run.machine().files;
  if (c.at_prompt) {
    visit.AtFirstPrompt([&files, op = c.op] { files.FailNext(op, kDosAccessDenied); });
  } else {
    files.FailNext(c.op, kDosAccessDenied);
  }
  EXPECT_EQ(run.Run(), kDosAccessDenied) << run.errors();
  EXPECT_NE(run.errors().find(c.report), std::string::npos) << run.errors();
  const std::vector<TraceLine>& trace = run.trace();
  ASSERT_GE(trace.size(), 2u);
  EXPECT_EQ(trace[trace.size() - 2].event, "mouse-reset 0 0");
  EXPECT_EQ(trace.back().event, "exit 5");
  RecordImage records;
  ASSERT_TRUE(records.Read(run.directory())) << "the records were lost";
  EXPECT_EQ(records.games[0], 1);
  EXPECT_EQ(records.best[0], 7);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BossRunTimeFaultTest,
    ::testing::Values(RunTimeFaultCase{"SaveClose", FileOp::Close, false, "(close temp.scr)"},
                      RunTimeFaultCase{"LoadClose", FileOp::Close, true, "(close temp.scr)"},
                      RunTimeFaultCase{"Delete", FileOp::Erase, true, "(erase temp.scr)"}),
    [](const auto& info) { return std::string(info.param.name); });

class BossCloseTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(BossCloseTest, ClosingTheWindowAtThePromptKeepsTheRecordsAndLeavesNoFile) {
  BossPlan plan;
  plan.game = 2;
  plan.lines = {"cls", "EXIT"};
  plan.close_at_last_prompt = true;
  BossVisit visit(plan);
  HeadlessRun run(visit.Responder(), Config(GetParam().heap));
  visit.Watch(run);
  EXPECT_EQ(run.Run(), 0) << run.errors();
  const std::vector<Moment> prompts = visit.Prompts();
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts.back().temp_size.has_value(), GetParam().file);
  EXPECT_FALSE(std::filesystem::exists(run.directory() / "temp.scr"));
  RecordImage records;
  ASSERT_TRUE(records.Read(run.directory()));
  EXPECT_EQ(records.games[0], 1);
  EXPECT_EQ(run.trace().back().event, "exit 0");
}

INSTANTIATE_TEST_SUITE_P(Paths, BossCloseTest,
                         ::testing::Values(PathCase{"Memory", 16 << 20, false},
                                           PathCase{"File", 63999, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The records of BossPlan{.game = 2}: one game counted at level 1, its best
// sequence 7, the default keys.
void ExpectTheRecordsSaved(const HeadlessRun& run) {
  RecordImage records;
  ASSERT_TRUE(records.Read(run.directory())) << "the records were lost";
  EXPECT_EQ(records.games[0], 1);
  EXPECT_EQ(records.keys, "7854");
  EXPECT_EQ(records.best[0], 7);
}

bool Traced(const HeadlessRun& run, const std::string& event) {
  const std::vector<TraceLine>& trace = run.trace();
  return std::any_of(trace.begin(), trace.end(),
                     [&event](const TraceLine& line) { return line.event == event; });
}

// What may stand at "temp.scr" when the picture has to go there.
enum class Plant { LinkToAFile, Fifo, Directory };

struct PlantCase {
  const char* name;
  Plant plant;
};

void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class BossPlantTest : public ::testing::TestWithParam<PlantCase> {};

// Nothing but a regular file is replaced: a link there is not followed, a
// FIFO or a directory not opened; the picture cannot be kept, which ends the
// run as a failed save does, with the records saved.
TEST_P(BossPlantTest, IsLeftAsItIsAndTheRunEndsAsAFailedSave) {
  BossPlan plan;
  plan.game = 2;
  BossVisit visit(plan);
  HeadlessRun run(visit.Responder(), Config(63999));
  visit.Watch(run);
  namespace fs = std::filesystem;
  const fs::path temp = run.directory() / "temp.scr";
  const fs::path target = run.directory() / "precious";
  const std::string kept(100, 'p');
  std::ofstream(target, std::ios::binary) << kept;
  switch (GetParam().plant) {
    case Plant::LinkToAFile:
      fs::create_symlink(target, temp);
      break;
    case Plant::Fifo:
      ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0);
      break;
    case Plant::Directory:
      fs::create_directory(temp);
      fs::copy_file(target, temp / "inside");
      break;
  }
  EXPECT_EQ(run.Run(), kDosAccessDenied) << run.errors();
  EXPECT_TRUE(Traced(run, "console \"IOError #5 while saving screen to disk\\n\""))
      << run.trace_text();
  EXPECT_NE(run.errors().find("(temp.scr: not a regular file)"), std::string::npos) << run.errors();
  ExpectTheRecordsSaved(run);
  const fs::file_status there = fs::symlink_status(temp);
  switch (GetParam().plant) {
    case Plant::LinkToAFile:
      ASSERT_TRUE(fs::is_symlink(there));
      EXPECT_EQ(fs::read_symlink(temp), target);
      break;
    case Plant::Fifo:
      EXPECT_TRUE(fs::is_fifo(there));
      break;
    case Plant::Directory:
      ASSERT_TRUE(fs::is_directory(there));
      EXPECT_EQ(toolkit::DirectoryNames(temp), std::vector<std::string>{"inside"});
      EXPECT_EQ(toolkit::FileBytes(temp / "inside"), kept);
      break;
  }
  EXPECT_EQ(toolkit::FileBytes(target), kept);
}

INSTANTIATE_TEST_SUITE_P(Plants, BossPlantTest,
                         ::testing::Values(PlantCase{"LinkToAFile", Plant::LinkToAFile},
                                           PlantCase{"Fifo", Plant::Fifo},
                                           PlantCase{"Directory", Plant::Directory}),
                         [](const auto& info) { return std::string(info.param.name); });

// The picture comes back only from the file this run wrote: another one put
// in its place at the prompt (another copy's picture, say) is not read.
TEST(BossScreen, APictureFilePutInThePlaceOfItsOwnIsNotRead) {
  BossPlan plan;
  plan.game = 2;
  BossVisit visit(plan);
  HeadlessRun run(visit.Responder(), Config(63999));
  visit.Watch(run);
  const std::filesystem::path temp = run.directory() / "temp.scr";
  const std::string other(64000, '\xff');  // colour 15 at every pixel
  visit.AtFirstPrompt([&temp, &other] {
    std::filesystem::remove(temp);
    std::ofstream(temp, std::ios::binary) << other;
  });
  EXPECT_EQ(run.Run(), kDosFileNotFound) << run.errors();
  EXPECT_TRUE(Traced(run, "console \"IOError #2 while reading screen from disk\\n\""))
      << run.trace_text();
  ExpectTheRecordsSaved(run);
  const std::uint8_t* page = run.machine().display.PagePixels(0);
  EXPECT_EQ(std::count(page, page + 640 * 200, 15), 0) << "the other picture reached the screen";
  EXPECT_EQ(toolkit::FileBytes(temp), other) << "the file this run did not write stays";
}

TEST(BossScreen, AMistypedLineAtThePromptEndsTheRunWithoutLeavingTempScr) {
  BossPlan plan;
  plan.call = {"key b", "bogus"};
  BossVisit visit(plan);
  HeadlessRun run(visit.Responder(), Config(63999));
  visit.Watch(run);
  EXPECT_EQ(run.Run(), 2) << run.errors();
  EXPECT_NE(run.errors().find("unknown command"), std::string::npos) << run.errors();
  const std::vector<Moment> prompts = visit.Prompts();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts.front().temp_size, 64000u) << "the picture was in temp.scr at the prompt";
  EXPECT_FALSE(std::filesystem::exists(run.directory() / "temp.scr"));
}

// What a run that ends at the first question finds at "temp.scr" when it starts.
enum class Found { PlayersOwn, HeldByARunningCopy, Link };

struct FoundCase {
  const char* name;
  Found found;
};

void PrintTo(const FoundCase& c, std::ostream* os) { *os << c.name; }

class StartWithTempScrTest : public ::testing::TestWithParam<FoundCase> {};

// The name may be a file of the player's own: a run that never shows the boss
// screen leaves whatever stands there as it was.
TEST_P(StartWithTempScrTest, ARunThatNeverShowsTheBossScreenLeavesItAlone) {
  const FoundCase& c = GetParam();
  HeadlessRun run("", Config());
  namespace fs = std::filesystem;
  const fs::path temp = run.directory() / "temp.scr";
  const fs::path target = run.directory() / "elsewhere";
  const std::string contents = "notes\n";
  std::ofstream(c.found == Found::Link ? target : temp, std::ios::binary) << contents;
  if (c.found == Found::Link) fs::create_symlink(target, temp);
  const int held = c.found == Found::HeldByARunningCopy ? ::open(temp.c_str(), O_RDONLY) : -1;
  if (held >= 0) {
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
  }
  EXPECT_EQ(run.Run(), 0) << run.errors();
  if (held >= 0) ::close(held);
  ASSERT_TRUE(fs::exists(fs::symlink_status(temp)));
  EXPECT_EQ(toolkit::FileBytes(temp), contents);
  EXPECT_EQ(fs::is_symlink(fs::symlink_status(temp)), c.found == Found::Link);
}

INSTANTIATE_TEST_SUITE_P(Found, StartWithTempScrTest,
                         ::testing::Values(FoundCase{"PlayersOwn", Found::PlayersOwn},
                                           FoundCase{"HeldByARunningCopy",
                                                     Found::HeldByARunningCopy},
                                           FoundCase{"Link", Found::Link}),
                         [](const auto& info) { return std::string(info.param.name); });
}  // namespace
}  // namespace tarvo
