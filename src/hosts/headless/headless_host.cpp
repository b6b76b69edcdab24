#include "hosts/headless/headless_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

#include "hosts/headless/output_files.h"
#include "platform/machine.h"
#include "platform/picture.h"
#include "platform/trace_events.h"
#include "platform/utf8_path.h"

namespace tarvo {

namespace {

// Virtual time only grows, and stops at the end of the 64-bit range.
std::int64_t Later(std::int64_t us, std::int64_t by_us) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  // Subtracting from kMost keeps the test itself from overflowing, as long as us is not negative.
  return by_us > kMost - us ? kMost : us + by_us;
}

std::int64_t MsToUs(std::int64_t ms) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  return ms > kMost / 1000 ? kMost : std::max<std::int64_t>(ms, 0) * 1000;
}

}  // namespace

HeadlessHost::HeadlessHost(LineSource& input, std::ostream& trace, std::ostream& errors,
                           HeadlessOptions options)
    : input_(input), trace_(trace), errors_(errors), options_(std::move(options)) {}

void HeadlessHost::Attach(Machine& machine) { machine_ = &machine; }

void HeadlessHost::Trace(std::string_view event) {
  if (trace_lost_) return;
  trace_ << now_us_ / 1000 << ' ' << event << '\n';
  CheckTrace();
}

void HeadlessHost::CheckTrace() {
  if (trace_lost_ || trace_.good()) return;
  // errno is taken before another call can overwrite it. Setting closed_ makes the next Pause or
  // WaitForInput throw.
  trace_error_ = errno;
  trace_lost_ = true;
  closed_ = true;
}

void HeadlessHost::ReportFatal(std::string_view message) {
  trace_.flush();
  errors_ << "tarvo: " << message << '\n';
  errors_.flush();
}

void HeadlessHost::AddLine(std::string line) {
  ++line_number_;
  const std::string_view text = TrimBlanks(line);
  if (text.empty() || text.front() == '#') return;
  ScriptCommand c;
  // A mistake is queued, not reported here, so that the commands ahead of it are still carried
  // out.
  if (line.size() > kMaxInputLine) {
    c.error = "longer than " + std::to_string(kMaxInputLine) + " bytes";
  } else {
    c = ParseCommand(line);
  }
  c.line = line_number_;
  pending_.push_back(std::move(c));
}

void HeadlessHost::ReadAhead() {
  trace_.flush();
  CheckTrace();
  while (auto line = input_.Next(false)) AddLine(std::move(*line));
}

bool HeadlessHost::ReadBlocking() {
  // Whoever feeds the lines may be waiting for an event before sending the next one. Without the
  // flush both sides could wait forever.
  trace_.flush();
  CheckTrace();
  while (pending_.empty() && !input_ended_) {
    auto line = input_.Next(true);
    if (!line) {
      input_ended_ = true;
    } else {
      AddLine(std::move(*line));
    }
  }
  return !pending_.empty();
}

void HeadlessHost::Report(int line, const std::string& message) {
  trace_.flush();
  errors_ << "tarvo: input line " << line << ": " << message << '\n';
  errors_.flush();
  reported_ = true;
}

void HeadlessHost::Fail(int line, const std::string& message) {
  Report(line, message);
  // A mistake in the script ends the run as a close does, keeping what was won.
  closed_ = true;
  throw WindowClosed{2};
}

const ScriptCommand& HeadlessHost::Head() {
  // The queue must not be empty, and the reference dies when CarryOut pops the head.
  const ScriptCommand& c = pending_.front();
  if (!c.error.empty()) Fail(c.line, c.error);
  return c;
}

void HeadlessHost::Pause(std::int64_t ms) {
  // With the last command at 1000 ms and the clock at 1200, a pause of 500 ends at 1700. An "after
  // 300" is due at 1300 and acts in this pause, while an "after 900" is due at 1900 and stays
  // queued.
  const std::int64_t end = Later(now_us_, MsToUs(ms));
  if (StopSignalled()) closed_ = true;
  for (;;) {
    ReadAhead();
    // Time passes only once the next line is known, for it may be an "after"
    // due in this pause: however late a line arrives, it acts when the script
    // says.
    if (pending_.empty() && !closed_) ReadBlocking();
    if (closed_ || pending_.empty()) break;
    const ScriptCommand& c = Head();
    // A command without "after" is kept for WaitForInput, and holds back those queued behind it.
    if (!c.after_ms) break;
    const std::int64_t fire = Later(last_command_us_, MsToUs(*c.after_ms));
    if (fire > end) break;
    // A command already overdue acts now, for the clock must not run backwards.
    now_us_ = std::max(now_us_, fire);
    CarryOut();
  }
  if (closed_) throw WindowClosed{};
  now_us_ = end;
}

void HeadlessHost::WaitForInput(WaitKind kind) {
  Trace(FormatEvent(TraceEvent::Wait, kind));
  for (;;) {
    if (StopSignalled()) closed_ = true;
    if (closed_ || !ReadBlocking()) throw WindowClosed{};
    const ScriptCommand& c = Head();
    if (c.after_ms) now_us_ = std::max(now_us_, Later(last_command_us_, MsToUs(*c.after_ms)));
    // Shots, dumps and "wait" give the machine no input, so the loop goes on to the next command.
    if (CarryOut()) return;
  }
}

bool HeadlessHost::CarryOut() {
  const ScriptCommand c = std::move(pending_.front());
  pending_.pop_front();
  // "wait" only tells when the next line is needed; an "after" counts from a real command.
  if (c.verb != ScriptCommand::Verb::Wait) last_command_us_ = now_us_;
  Machine& m = *machine_;
  switch (c.verb) {
    case ScriptCommand::Verb::Key:
      if (auto key = ParseKeyName(c.arg, m.keyboard.State())) m.keyboard.Push(*key);
      return true;
    case ScriptCommand::Verb::Break:
      m.keyboard.PushBreak();
      return true;
    case ScriptCommand::Verb::Text:
      for (char ch : c.arg) m.keyboard.Push(*TranslateChar(ch, {}));
      return true;
    case ScriptCommand::Verb::Move:
      m.mouse.HostMove(c.x, c.y);
      return true;
    case ScriptCommand::Verb::Press:
      m.mouse.HostPress(c.bits);
      return true;
    case ScriptCommand::Verb::Release:
      if (c.placed) m.mouse.HostPlace(c.x, c.y);
      m.mouse.HostRelease(c.bits);
      return true;
    case ScriptCommand::Verb::Shot: {
      std::string reason;
      if (!WritePng(RenderPicture(m), PathFromUtf8(c.arg), &reason)) {
        Fail(c.line, "cannot write " + Quoted(c.arg) + ": " + reason);
      }
      return false;
    }
    case ScriptCommand::Verb::Dump: {
      std::string reason;
      if (!WritePgm(m.display, PathFromUtf8(c.arg), &reason)) {
        Fail(c.line, "cannot write " + Quoted(c.arg) + ": " + reason);
      }
      return false;
    }
    case ScriptCommand::Verb::Screen:
      for (const std::string& line : m.ScreenLines()) {
        Trace(FormatEvent(TraceEvent::Shown, TraceText{line}));
      }
      return false;
    case ScriptCommand::Verb::Wait:
      return false;
    case ScriptCommand::Verb::Close:
      closed_ = true;
      throw WindowClosed{};
  }
  return false;
}

int HeadlessHost::Finish(int exit_code) {
  // A script with a mistake fails even when the program ended before reaching it.
  if (!reported_) {
    ReadAhead();
    const auto bad = std::find_if(pending_.begin(), pending_.end(),
                                  [](const ScriptCommand& c) { return !c.error.empty(); });
    if (bad != pending_.end()) {
      Report(bad->line, bad->error);
      exit_code = 2;
    }
  }
  Trace(FormatEvent(TraceEvent::Exit, exit_code));
  trace_.flush();
  // Buffered events may fail only at the flush, so this check must come before the exit code is
  // chosen.
  CheckTrace();
  std::string reason;
  if (options_.audio && !WriteWav(machine_->speaker, now_us_, *options_.audio, &reason)) {
    errors_ << "tarvo: cannot write " << options_.audio->string() << ": " << reason << '\n';
    return 1;
  }
  if (trace_lost_) {
    errors_ << "tarvo: the trace could not be written"
            << (trace_error_ != 0 ? std::string(" (") + std::strerror(trace_error_) + ")" : "")
            << "; the run ended there as if the window had been closed\n";
    return exit_code != 0 ? exit_code : kTraceLostExit;
  }
  return exit_code;
}

}  // namespace tarvo
