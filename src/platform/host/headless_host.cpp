/*
 * Runs the machine on a virtual clock that moves only through pauses and timed commands, never
 * with real time. Input lines are parsed into a queue of commands, and the queue is drained only
 * while the program pauses or waits for input, always from its front. A mistyped line stays in the
 * queue with its error and ends the run with code 2 once its turn comes. A lost trace or a close
 * command sets one flag, which makes every later pause or wait throw WindowClosed. Finish comes
 * last, when the clock and the speaker's changes cover the whole run.
 */
#include "platform/host/headless_host.h"

#include <png.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <ostream>
#include <vector>

#include "platform/machine.h"
#include "platform/trace_events.h"

namespace tarvo {

namespace {

constexpr int kAudioRate = 48000;
constexpr std::int64_t kMaxAfterMs = 1'000'000'000;

void DropCarriageReturn(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The first word, and what follows the one blank after it.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view s) {
  s = TrimLeft(s);
  std::size_t end = 0;
  while (end < s.size() && !IsBlank(s[end])) ++end;
  const std::string_view word = s.substr(0, end);
  // Only one blank is dropped, so "text  a" types a space and then the a.
  return {word, end < s.size() ? s.substr(end + 1) : std::string_view{}};
}

std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  for (auto [word, rest] = SplitWord(s); !word.empty(); std::tie(word, rest) = SplitWord(rest)) {
    words.push_back(word);
  }
  return words;
}

// The whole of s must be the number: "12x", an empty string and a value too large for T all give
// nullopt.
template <typename T>
std::optional<T> ParseNumber(std::string_view s) {
  T value{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Input quoted for a message: at most 80 bytes of it, escaped as the trace
// escapes texts, so that no line of input reaches a terminal raw.
std::string Quoted(std::string_view s) {
  constexpr std::size_t kMost = 80;
  return JsonString(s.substr(0, kMost)) + (s.size() > kMost ? "..." : "");
}

// Virtual time only grows, and stops at the end of the 64-bit range.
std::int64_t Later(std::int64_t us, std::int64_t by_us) {
  // Comparing with the room left avoids an overflowing sum; it relies on us not being negative,
  // which holds because the clock starts at 0 and never goes back.
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  return by_us > kMost - us ? kMost : us + by_us;
}

std::int64_t MsToUs(std::int64_t ms) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  return ms > kMost / 1000 ? kMost : std::max<std::int64_t>(ms, 0) * 1000;
}

// Whether a name parses can depend on the keyboard state, which is not known until the command is
// carried out, so a name that parses with or without NumLock is accepted here.
bool KnownKeyName(std::string_view name) {
  return name == "Ctrl+Break" || ParseKeyName(name, 0) || ParseKeyName(name, kNumLockBit);
}

std::optional<std::uint16_t> PressBit(std::string_view name) {
  if (name == "left") return 1;
  if (name == "right") return 2;
  if (name == "middle") return 4;
  return std::nullopt;
}

std::optional<std::uint16_t> ReleaseBits(std::string_view name) {
  if (name == "left") return kLeftReleased;
  if (name == "right") return kRightReleased;
  if (name == "middle") return kMiddleReleased;
  if (name == "left+right") return kLeftReleased | kRightReleased;
  return std::nullopt;
}

// Low byte first whatever the machine's own byte order: 48000 is 0xBB80 and goes out as 80 BB 00
// 00.
void PutLe(std::ostream& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

// Takes the next line out of the buffer without reading the descriptor; nullopt means that Next
// must fetch more bytes or that the input is over. A partial line stays in the buffer until its
// newline arrives, it grows too long or the input ends.
std::optional<std::string> FdLineSource::TakeLine() {
  for (;;) {
    const std::size_t newline = buffer_.find('\n', scanned_);
    scanned_ = newline == std::string::npos ? buffer_.size() : newline;
    // The start of this overlong line was already returned, so everything up to its newline is
    // discarded, over several reads if need be.
    if (skipping_) {
      start_ = newline == std::string::npos ? buffer_.size() : newline + 1;
      scanned_ = start_;
      skipping_ = newline == std::string::npos;
      if (skipping_) break;
      continue;
    }
    std::string line;
    if (newline != std::string::npos) {
      line = buffer_.substr(start_, newline - start_);
      start_ = scanned_ = newline + 1;
    } else if (scanned_ - start_ > kMaxInputLine) {
      // The one byte past the limit is what lets AddLine tell a cut line from one of exactly the
      // permitted length.
      line = buffer_.substr(start_, kMaxInputLine + 1);
      start_ = scanned_;
      skipping_ = true;
    } else if (ended_ && start_ < buffer_.size()) {
      // The last line of the input may lack a newline and still counts.
      line = buffer_.substr(start_);
      start_ = scanned_ = buffer_.size();
    } else {
      break;
    }
    DropCarriageReturn(line);
    return line;
  }
  // What has been taken goes, so that the buffer holds at most one line.
  buffer_.erase(0, start_);
  scanned_ -= start_;
  start_ = 0;
  return std::nullopt;
}

// Even without block this keeps reading while bytes are ready, since one chunk may end in the
// middle of a line. A read error is treated like the end of input, but a read interrupted by a
// signal is tried again.
std::optional<std::string> FdLineSource::Next(bool block) {
  for (;;) {
    if (auto line = TakeLine()) return line;
    if (ended_) return std::nullopt;
    if (!block) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return std::nullopt;
    }
    char chunk[4096];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended_ = true;
    } else {
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
}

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
  // Saved at once, because later library calls may overwrite errno before Finish prints the
  // reason.
  trace_error_ = errno;
  trace_lost_ = true;
  closed_ = true;
}

void HeadlessHost::ReportFatal(std::string_view message) {
  trace_.flush();
  errors_ << "tarvo: " << message << '\n';
  errors_.flush();
}

// Mistakes are stored in the command instead of thrown, so that the commands ahead of a bad line
// still run. The keyboard and mouse are not touched here.
HeadlessHost::Command HeadlessHost::Parse(std::string_view text, bool nested) {
  Command c;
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
    if (Trim(command).empty()) return fail("\"after\" needs a command");
    // The inner command replaces c as a whole, its error included, so the delay has to be set
    // afterwards.
    c = Parse(command, true);
    c.after_ms = *ms;
    return c;
  }
  const std::vector<std::string_view> args = Words(rest);
  if (verb == "key") {
    if (args.size() != 1) return fail("\"key\" needs one key name");
    if (!KnownKeyName(args[0])) return fail("unknown key name " + Quoted(args[0]));
    c.verb = args[0] == "Ctrl+Break" ? Command::Verb::Break : Command::Verb::Key;
    c.arg = args[0];
    return c;
  }
  if (verb == "text") {
    if (rest.empty()) return fail("\"text\" needs characters to type");
    for (char ch : rest) {
      // CarryOut dereferences the same translation without a test and depends on this check.
      if (!TranslateChar(ch, {})) return fail("cannot type the character " + Quoted({&ch, 1}));
    }
    c.verb = Command::Verb::Text;
    c.arg = rest;
    return c;
  }
  if (verb == "mouse") {
    const std::string_view action = args.empty() ? std::string_view{} : args[0];
    // Needs two arguments from first on, which the callers check by count. They may ignore the
    // result, since a failure is already recorded in c.error.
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
      c.verb = Command::Verb::Move;
      coordinates(1);
      return c;
    }
    if (action == "press") {
      if (args.size() != 2) return fail("\"mouse press\" needs left, right or middle");
      const auto bit = PressBit(args[1]);
      if (!bit) return fail("unknown button " + Quoted(args[1]));
      c.verb = Command::Verb::Press;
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
      c.verb = Command::Verb::Release;
      c.bits = *bits;
      c.placed = args.size() == 4;
      if (c.placed) coordinates(2);
      return c;
    }
    return fail("\"mouse\" needs move, press or release");
  }
  if (verb == "shot" || verb == "dump") {
    const std::string_view file = Trim(rest);
    if (file.empty()) return fail(Quoted(verb) + " needs a file name");
    c.verb = verb == "shot" ? Command::Verb::Shot : Command::Verb::Dump;
    c.arg = file;
    return c;
  }
  if (verb == "close") {
    if (!args.empty()) return fail("\"close\" takes nothing after it");
    c.verb = Command::Verb::Close;
    return c;
  }
  return fail("unknown command " + Quoted(verb));
}

void HeadlessHost::AddLine(std::string line) {
  // Blank lines and # lines are counted too, so that reported numbers match the input.
  ++line_number_;
  const std::string_view text = Trim(line);
  if (text.empty() || text.front() == '#') return;
  Command c;
  if (line.size() > kMaxInputLine) {
    c.error = "longer than " + std::to_string(kMaxInputLine) + " bytes";
  } else {
    // The untrimmed line is parsed, because blanks at the end of a text command are typed as well.
    c = Parse(line, false);
  }
  c.line = line_number_;
  pending_.push_back(std::move(c));
}

void HeadlessHost::ReadAhead() {
  // Flushed before reading, so that whoever answers the trace with commands can see all of it
  // first.
  trace_.flush();
  CheckTrace();
  while (auto line = input_.Next(false)) AddLine(std::move(*line));
}

bool HeadlessHost::ReadBlocking() {
  trace_.flush();
  CheckTrace();
  // A blank or # line adds no command, so one line read may not be enough.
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
  throw ProgramExit{2};
}

// The queue must not be empty. The reference is valid only until CarryOut removes the command.
const HeadlessHost::Command& HeadlessHost::Head() {
  const Command& c = pending_.front();
  if (!c.error.empty()) Fail(c.line, c.error);
  return c;
}

// Carries out the timed commands that fall within the pause, each delay counting from the previous
// command. With the last command at 100 ms and a pause from 120 to 170, "after 60" fires at 160; a
// following "after 20" would be due at 180 and stays queued.
void HeadlessHost::Pause(std::int64_t ms) {
  const std::int64_t end = Later(now_us_, MsToUs(ms));
  while (!closed_) {
    ReadAhead();
    if (pending_.empty()) break;
    const Command& c = Head();
    // A command without a delay belongs to the next wait for input, and it holds back everything
    // behind it.
    if (!c.after_ms) break;
    const std::int64_t fire = Later(last_command_us_, MsToUs(*c.after_ms));
    if (fire > end) break;
    // The due time may already have passed during an earlier pause; the clock must not go back.
    now_us_ = std::max(now_us_, fire);
    CarryOut();
  }
  if (closed_) throw WindowClosed{};
  now_us_ = end;
}

// Waiting itself takes no virtual time; only a delay on the command moves the clock. Shots and
// dumps give no input, so the loop goes on past them.
void HeadlessHost::WaitForInput(WaitKind kind) {
  Trace(FormatEvent(TraceEvent::Wait, kind));
  for (;;) {
    if (closed_ || !ReadBlocking()) throw WindowClosed{};
    const Command& c = Head();
    if (c.after_ms) now_us_ = std::max(now_us_, Later(last_command_us_, MsToUs(*c.after_ms)));
    if (CarryOut()) return;
  }
}

bool HeadlessHost::CarryOut() {
  // Moved out before the pop, which destroys the queue's own copy.
  const Command c = std::move(pending_.front());
  pending_.pop_front();
  // Shots and dumps count here too, so a delay after one of them starts from it.
  last_command_us_ = now_us_;
  Machine& m = *machine_;
  switch (c.verb) {
    case Command::Verb::Key:
      // Parsed again with the present keyboard state. A name that does not fit that state pushes
      // nothing, yet the wait still ends.
      if (auto key = ParseKeyName(c.arg, m.keyboard.State())) m.keyboard.Push(*key);
      return true;
    case Command::Verb::Break:
      m.keyboard.PushBreak();
      return true;
    case Command::Verb::Text:
      for (char ch : c.arg) m.keyboard.Push(*TranslateChar(ch, {}));
      return true;
    case Command::Verb::Move:
      m.mouse.HostMove(c.x, c.y);
      return true;
    case Command::Verb::Press:
      m.mouse.HostPress(c.bits);
      return true;
    case Command::Verb::Release:
      // The position is set first so that the release happens there.
      if (c.placed) m.mouse.HostPlace(c.x, c.y);
      m.mouse.HostRelease(c.bits);
      return true;
    case Command::Verb::Shot: {
      std::string reason;
      if (!WritePng(RenderPicture(m), c.arg, &reason)) {
        Fail(c.line, "cannot write " + Quoted(c.arg) + ": " + reason);
      }
      return false;
    }
    case Command::Verb::Dump: {
      const Display& d = m.display;
      std::ofstream out(c.arg, std::ios::binary);
      // A binary PGM of the visual page with a top value of 15, one byte per pixel.
      out << "P5\n" << d.Width() << ' ' << d.Height() << "\n15\n";
      out.write(reinterpret_cast<const char*>(d.PagePixels(d.GetVisualPage())),
                static_cast<std::streamsize>(d.Width()) * d.Height());
      // Closing flushes the stream, so a write that fails late still shows in the test below.
      out.close();
      if (!out) Fail(c.line, "cannot write " + Quoted(c.arg) + ": " + std::strerror(errno));
      return false;
    }
    case Command::Verb::Close:
      // The flag outlasts the exception: if the program waits again while unwinding, it is told
      // again.
      closed_ = true;
      throw WindowClosed{};
  }
  return false;
}

bool HeadlessHost::WriteAudio(const std::filesystem::path& path, std::string* reason) const {
  // Whole seconds and the remainder are scaled apart, so that a long run does not overflow the
  // product. 2,500,000 us gives 96000 + 24000 = 120000 samples.
  const std::int64_t samples =
      now_us_ / 1'000'000 * kAudioRate + now_us_ % 1'000'000 * kAudioRate / 1'000'000;
  // The size fields have 32 bits, and the first one holds the data plus 36 bytes of header.
  if (samples > (std::numeric_limits<std::uint32_t>::max() - 36) / 2) {
    *reason = "the run is too long for a WAV file";
    return false;
  }
  const auto data_bytes = static_cast<std::uint32_t>(samples * 2);
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  // The size of what follows this field: 4 bytes of "WAVE", 24 of format chunk and 8 of data chunk
  // header.
  PutLe(out, 36 + data_bytes, 4);
  out.write("WAVEfmt ", 8);
  PutLe(out, 16, 4);
  PutLe(out, 1, 2);  // PCM
  PutLe(out, 1, 2);  // mono
  PutLe(out, kAudioRate, 4);
  PutLe(out, kAudioRate * 2, 4);
  PutLe(out, 2, 2);
  PutLe(out, 16, 2);
  out.write("data", 4);
  PutLe(out, data_bytes, 4);
  SpeakerRenderer renderer(kAudioRate);
  // The sound is rendered only now, from the speaker's record of changes, so the run itself does
  // no audio work.
  for (const SpeakerChange& change : machine_->speaker.ChangesSince(0)) renderer.Apply(change);
  std::vector<std::int16_t> chunk(kAudioRate);
  for (std::int64_t left = samples; left > 0 && out;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, kAudioRate));
    renderer.Render(chunk.data(), n);
    for (std::size_t i = 0; i < n; ++i) PutLe(out, static_cast<std::uint16_t>(chunk[i]), 2);
    left -= static_cast<std::int64_t>(n);
  }
  out.close();
  if (!out) *reason = std::strerror(errno);
  return static_cast<bool>(out);
}

// A mistake in the queued input turns the code into 2, and failed audio returns 1 over any other
// code. Valid commands still queued are not carried out.
int HeadlessHost::Finish(int exit_code) {
  // A script with a mistake fails even when the program ended before reaching it.
  if (!reported_) {
    ReadAhead();
    const auto bad = std::find_if(pending_.begin(), pending_.end(),
                                  [](const Command& c) { return !c.error.empty(); });
    if (bad != pending_.end()) {
      Report(bad->line, bad->error);
      exit_code = 2;
    }
  }
  // Traced after the check above, so that the trace shows the changed code.
  Trace(FormatEvent(TraceEvent::Exit, exit_code));
  trace_.flush();
  CheckTrace();
  std::string reason;
  if (options_.audio && !WriteAudio(*options_.audio, &reason)) {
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

bool WritePng(const RgbImage& image, const std::filesystem::path& path, std::string* reason) {
  png_image png;
  // libpng's simplified interface wants the structure zeroed before its version is set.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), image.width * 3, nullptr)) {
    return true;
  }
  // The message lives inside png, so it is copied out for the caller, who may pass null for
  // reason.
  if (reason) *reason = png.message;
  png_image_free(&png);
  return false;
}

}  // namespace tarvo
