#include "hosts/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <system_error>
#include <utility>

#include "hosts/common/host_keys.h"
#include "hosts/common/host_pointer.h"
#include "hosts/common/host_shown.h"
#include "platform/machine.h"
#include "platform/picture.h"
#include "platform/screen_text.h"

// The page's side lives in src/hosts/web/host.js; these are the calls across.
// clang-format off
EM_JS(void, tarvo_sleep, (double ms, int wake_on_input, int wake_on_frame), {
  Asyncify.handleSleep(function(wakeUp) {
    Module.tarvoHost.sleep(ms, wake_on_input != 0, wake_on_frame != 0, wakeUp);
  });
});
EM_JS(int, tarvo_next_event, (int* ints, double* where, char* code, char* key, int size), {
  return Module.tarvoHost.nextEvent(ints, where, code, key, size);
});
EM_JS(void, tarvo_present, (const void* rgba, int width, int height, int x, int y, int w, int h), {
  Module.tarvoHost.present(rgba, width, height, x, y, w, h);
});
EM_JS(int, tarvo_sound_open, (), { return Module.tarvoHost.openSound(); });
EM_JS(int, tarvo_sound_ready, (), { return Module.tarvoHost.soundReady(); });
EM_JS(double, tarvo_sound_played, (), { return Module.tarvoHost.soundPlayed(); });
EM_JS(double, tarvo_sound_lead, (), { return Module.tarvoHost.soundLead(); });
EM_JS(void, tarvo_sound_play, (const float* samples, int count, int tail_count), {
  Module.tarvoHost.play(samples, count, tail_count);
});
EM_JS(void, tarvo_sound_rest, (int on), { Module.tarvoHost.rest(on != 0); });
EM_JS(int, tarvo_hidden, (), { return Module.tarvoHost.hidden() ? 1 : 0; });
EM_JS(int, tarvo_picture_shown, (), { return Module.tarvoHost.pictureShown() ? 1 : 0; });
EM_JS(void, tarvo_restore, (const char* directory), {
  Module.tarvoHost.restore(UTF8ToString(directory));
});
EM_JS(int, tarvo_store, (const char* name, const void* bytes, int size, char* refusal, int room), {
  const refused = Module.tarvoHost.store(UTF8ToString(name), bytes, size);
  if (refused) stringToUTF8(refused, refusal, room);
  return refused ? 0 : 1;
});
EM_JS(void, tarvo_refresh, (const char* directory, const char* name), {
  Module.tarvoHost.refresh(UTF8ToString(directory), UTF8ToString(name));
});
EM_JS(void, tarvo_problem, (const char* line), { Module.tarvoHost.problem(UTF8ToString(line)); });
EM_JS(void, tarvo_forget, (const char* name), { Module.tarvoHost.forget(UTF8ToString(name)); });
EM_JS(void, tarvo_terminal, (const char* text), { Module.tarvoHost.terminal(UTF8ToString(text)); });
EM_JS(void, tarvo_waiting, (int waiting), { Module.tarvoHost.waiting(waiting != 0); });
EM_JS(void, tarvo_pause_late, (double us), { Module.tarvoHost.pauseLate(us); });
EM_JS(void, tarvo_picture_early, (double us), { Module.tarvoHost.pictureEarly(us); });
EM_JS(void, tarvo_report, (const char* line), { console.error(UTF8ToString(line)); });
// The text screen is the boss screen: the page's title must not give the game away.
EM_JS(void, tarvo_title, (int text_screen), {
  if (Module.tarvoTitle === undefined) Module.tarvoTitle = document.title;
  document.title = text_screen ? "C:" + String.fromCharCode(92) : Module.tarvoTitle;
});
EM_JS(void, tarvo_texts, (const char* lines, const char* question, const char* panel), {
  Module.tarvoHost.texts(UTF8ToString(lines), UTF8ToString(question), UTF8ToString(panel));
});
EM_JS(void, tarvo_lit, (int square), { Module.tarvoHost.lit(square); });
EM_JS(void, tarvo_ended, (int code, const char* words), {
  Module.tarvoHost.ended(code, UTF8ToString(words));
});
// clang-format on

namespace tarvo {

namespace {

// While the program waits with the sound on, the page's worklet is given
// what it plays this often.
constexpr double kFeedEveryMs = 20;
// At most this much sound waits in the worklet: more than a browser takes to
// start its device.
constexpr std::int64_t kMostQueuedUs = 4000000;
// Quiet this long, the page lets its audio device go.
constexpr std::int64_t kRestUs = 2000000;
// The longest a pause waits past its end for the page to draw the picture.
constexpr std::int64_t kMostWaitForFrameUs = 500000;
// The browser's timers count whole milliseconds.
constexpr std::int64_t kTimerStepUs = 1000;
// How far the machine may run ahead of the real clock through pauses that
// show nothing new, slept later together.
constexpr std::int64_t kMostAheadUs = 50000;
// Every file is saved through KeepFile the moment it is replaced; the look
// over the whole records directory for anything else is this far apart in
// pauses (each look reads every file).
constexpr std::int64_t kKeepRecordsEveryUs = 1000000;

// These are the values tarvo_next_event returns, so the page's side has to use the same numbers.
enum EventType { kNone = 0, kKey = 1, kMove = 2, kButtonDown = 3, kButtonUp = 4, kClose = 5 };

// The strip that every one-line question clears and is written on (the
// prompt line, at y 181 in the bar (8,179)-(176,195)), and nothing else: what
// stands there is the question the game asks.
constexpr int kPromptX1 = 8, kPromptY1 = 179, kPromptX2 = 176, kPromptY2 = 195;
// The score panel, the box under the title filled in its own colour: the
// records, the score, the sequence and the level, a label on each row.
constexpr int kPanelX1 = 5, kPanelY1 = 52, kPanelX2 = 179, kPanelY2 = 175;
// A square is lit while its palette entry (1 to 4) shows this colour.
constexpr int kLitValue = 15;

bool MiddleWithin(const ShownText& t, int x1, int y1, int x2, int y2) {
  const int x = (t.x1 + t.x2) / 2;
  const int y = (t.y1 + t.y2) / 2;
  return x >= x1 && x <= x2 && y >= y1 && y <= y2;
}

// Texts joined into lines as the screen's are, one line after another.
void AppendLines(std::string& out, const std::vector<ShownText>& texts) {
  ScreenTexts scratch;
  for (const ShownText& t : texts) scratch.Draw(0, t, true);
  for (const std::string& line : scratch.Lines(0)) {
    // Without a letter or digit it is a drawing (the mouse's picture), not words.
    if (std::none_of(line.begin(), line.end(), [](char c) { return std::isalnum(c & 0xFF); })) {
      continue;
    }
    if (!out.empty()) out += '\n';
    out += Utf8OfCp437(line);
  }
}

// The question asked: the topmost window's texts when a window is open over
// the screen (the sound and mouse questions, the instructions, the notice),
// then the prompt line's.
std::string Question(const std::vector<ShownText>& texts) {
  const int window = texts.empty() ? 0 : texts.front().layer;
  std::vector<ShownText> in_window;
  std::vector<ShownText> prompt;
  for (const ShownText& t : texts) {
    if (window > 0 && t.layer == window) in_window.push_back(t);
    if (t.layer == 0 && MiddleWithin(t, kPromptX1, kPromptY1, kPromptX2, kPromptY2)) {
      prompt.push_back(t);
    }
  }
  std::string question;
  AppendLines(question, in_window);
  AppendLines(question, prompt);
  return question;
}

// The score panel's rows that hold more than their label, each as the label,
// a tab and the row as the screen shows it. A row's texts are drawn at one y.
std::string PanelRows(const std::vector<ShownText>& texts) {
  std::vector<std::vector<ShownText>> rows;
  for (const ShownText& t : texts) {
    if (t.layer != 0 || !MiddleWithin(t, kPanelX1, kPanelY1, kPanelX2, kPanelY2)) continue;
    const auto row = std::find_if(rows.begin(), rows.end(), [&t](const std::vector<ShownText>& r) {
      return r.front().y1 == t.y1;
    });
    if (row == rows.end()) {
      rows.push_back({t});
    } else {
      row->push_back(t);
    }
  }
  std::string panel;
  for (const std::vector<ShownText>& row : rows) {
    if (row.size() < 2) continue;
    std::string line;
    AppendLines(line, row);
    if (line.empty()) continue;
    std::string label = row.front().text;
    label.erase(0, label.find_first_not_of(' '));
    label.erase(label.find_last_not_of(' ') + 1);
    if (!panel.empty()) panel += '\n';
    panel += Utf8OfCp437(label) + '\t' + line;
  }
  return panel;
}

}  // namespace

WebHost::WebHost(std::filesystem::path records) : records_(std::move(records)) {
  std::error_code ignored;
  std::filesystem::create_directories(records_, ignored);
  tarvo_restore(records_.c_str());
  // What is there now is what storage holds.
  for (const auto& entry : std::filesystem::directory_iterator(records_, ignored)) {
    kept_[entry.path().filename().string()] = ReadKept(entry.path());
  }
  pace_ = MachinePace(RealUs());
  kept_at_us_ = RealUs();
}

// With stdio: a file stream would bring the locale's code, a third of the module.
std::string WebHost::ReadKept(const std::filesystem::path& path) const {
  std::string bytes;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return bytes;
  std::array<char, 4096> block;
  for (std::size_t n; (n = std::fread(block.data(), 1, block.size(), in)) > 0;) {
    bytes.append(block.data(), n);
  }
  std::fclose(in);
  return bytes;
}

WebHost::~WebHost() = default;

void WebHost::Attach(Machine& machine) { machine_ = &machine; }

std::int64_t WebHost::RealUs() const {
  return static_cast<std::int64_t>(emscripten_get_now() * 1000.0);
}

void WebHost::TerminalOutput(std::string_view text) { tarvo_terminal(std::string(text).c_str()); }

// WaitForInput clears these words, so Finish shows only those written since the last wait began.
void WebHost::ConsoleText(std::string_view text) { last_words_ += text; }

void WebHost::ReportFatal(std::string_view message) {
  const std::string line = "tarvo: " + std::string(message);
  tarvo_report(line.c_str());
  // Kept as well as logged, because Finish shows the reports again when the program has ended.
  reports_ += line + "\n";
}

void WebHost::ReportProblem(std::string_view message) {
  const std::string line = "tarvo: " + std::string(message);
  tarvo_report(line.c_str());
  tarvo_problem(std::string(message).c_str());
}

// Another tab may have saved since this one read the storage.
void WebHost::RefreshFile(std::string_view name) {
  const std::string file(name);
  tarvo_refresh(records_.c_str(), file.c_str());
  const std::filesystem::path path = records_ / file;
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) {
    // kept_ has to follow what the page just wrote, or KeepRecords would take another tab's save
    // for a change made here.
    kept_[file] = ReadKept(path);
  } else {
    // A file that is gone leaves kept_ too, or KeepRecords would take it for one deleted here and
    // have the page forget it.
    kept_.erase(file);
  }
}

std::string WebHost::KeepFile(std::string_view name) {
  const std::string file(name);
  const std::string bytes = ReadKept(records_ / file);
  std::array<char, 128> refusal{};
  const bool stored = tarvo_store(file.c_str(), bytes.data(), static_cast<int>(bytes.size()),
                                  refusal.data(), static_cast<int>(refusal.size())) != 0;
  // Tried once: the next save reads the storage again and merges, rather
  // than a later wait putting these bytes over what another tab kept.
  kept_[file] = bytes;
  // An empty string means the file was stored; anything else is the page's reason for refusing.
  return stored ? std::string() : std::string(refusal.data());
}

void WebHost::Sleep(double ms, bool wake_on_input, bool wake_on_frame) {
  tarvo_sleep(ms, wake_on_input ? 1 : 0, wake_on_frame ? 1 : 0);
}

bool WebHost::AwaitPictureTime() {
  if (presented_ && ShownNow(*machine_, RealUs()) == shown_) return false;
  for (;;) {
    const std::int64_t early_us = pace_.origin_us() + pace_.machine_us() - RealUs();
    if (early_us < kTimerStepUs / 2 || closed_) {
      tarvo_picture_early(static_cast<double>(early_us));
      return true;
    }
    Sleep(static_cast<double>(early_us) / 1000, false);
  }
}

void WebHost::Pause(std::int64_t ms) {
  const bool drawn = AwaitPictureTime();
  std::int64_t start = RealUs();
  std::int64_t deadline = pace_.StartPause(start, ms);
  // Each sleep costs the page a task: a pause with nothing new to show that
  // ends soon is slept together with the ones after it, the machine running
  // ahead of the real clock meanwhile by at most kMostAheadUs.
  if (!drawn && deadline - RealUs() <= kMostAheadUs) return;
  if (start - kept_at_us_ >= kKeepRecordsEveryUs) KeepRecords();
  for (;;) {
    // Nothing the program does can change the sound before the pause ends.
    FeedAudio(pace_.machine_us());
    DispatchPending();
    if (closed_) throw WindowClosed{};
    Refresh();
    if (tarvo_hidden()) {
      const std::int64_t held = HoldWhileHidden();
      start += held;
      deadline += held;
      continue;
    }
    // The nearest the browser's timer can end it, without spinning through
    // what is left of its last millisecond.
    const std::int64_t left_us = deadline - RealUs();
    if (left_us < kTimerStepUs / 2) {
      // A picture is seen before the next one replaces it: a pause that ends
      // before the page has drawn a frame of it runs on until it has (the
      // lag comes out of the pauses after it), within a limit for a browser
      // that draws no frames.
      if (tarvo_picture_shown() || left_us < -kMostWaitForFrameUs) break;
      Sleep(static_cast<double>(kMostWaitForFrameUs + left_us) / 1000, true, true);
      continue;
    }
    Sleep(static_cast<double>(left_us) / 1000, true);
  }
  tarvo_pause_late(static_cast<double>(PauseLateness(RealUs(), start, deadline)));
}

std::int64_t WebHost::HoldWhileHidden() {
  // No step of a sequence is shown to a hidden page: its clock stands still.
  const std::int64_t from = RealUs();
  // Events are still taken while the page is hidden, so that a close can end the hold.
  while (tarvo_hidden() && !closed_) {
    Sleep(-1, true);
    DispatchPending();
  }
  const std::int64_t held = RealUs() - from;
  pace_.Hold(held);
  return held;
}

void WebHost::WaitForInput(WaitKind) {
  AwaitPictureTime();
  last_words_.clear();
  KeepRecords();
  bool delivered = DispatchPending();
  Refresh();
  tarvo_waiting(1);
  while (!delivered && !closed_) {
    pace_.FollowRealClock(RealUs());
    FeedAudio(pace_.machine_us());
    double timeout_ms = SoundAwake() ? kFeedEveryMs : -1;
    if (!shown_.graphics) {
      const double blink = MsToNextBlink(RealUs());
      timeout_ms = timeout_ms < 0 ? blink : std::min(timeout_ms, blink);
    }
    Sleep(timeout_ms, true);
    delivered = DispatchPending();
    Refresh();
  }
  tarvo_waiting(0);
  pace_.FollowRealClock(RealUs());
  if (closed_) throw WindowClosed{};
}

bool WebHost::DispatchPending() {
  bool delivered = false;
  std::array<int, 4> ints{};
  // The pointer's position and the canvas's box, in the page's CSS pixels.
  std::array<double, 6> where{};
  std::array<char, 32> code{};
  std::array<char, 32> key{};
  for (;;) {
    const int type = tarvo_next_event(ints.data(), where.data(), code.data(), key.data(),
                                      static_cast<int>(code.size()));
    if (type == kNone) break;
    bool input = false;
    switch (type) {
      case kKey:
        input = HandleKey(code.data(), key.data(), ints[0] != 0, ints[1] != 0, ints[2] != 0);
        break;
      case kMove:
      case kButtonDown:
      case kButtonUp: {
        const std::optional<DriverPoint> at =
            DriverPointAt({where[0], where[1]}, {where[2], where[3], where[4], where[5]});
        const bool moved = at && MoveDriverPointer(machine_->mouse, *at);
        const bool pressed =
            type != kMove &&
            PressDriverButton(machine_->mouse, DriverButtonOfBrowser(ints[0]), type == kButtonDown);
        input = moved || pressed;
        break;
      }
      case kClose:
        closed_ = true;
        break;
      default:
        break;
    }
    if (input) delivered = true;
  }
  return delivered;
}

// Tries three ways in turn. Ctrl with Pause or ScrollLock is a break, a code that PcKeyOfCode
// knows goes by that key, and the rest go by the character typed, which follows the user's
// keyboard layout.
bool WebHost::HandleKey(std::string_view code, std::string_view key, bool shift, bool ctrl,
                        bool alt) {
  Keyboard& keyboard = machine_->keyboard;
  const KeyModifiers mods{shift, ctrl, alt};
  if ((code == "Pause" || code == "ScrollLock") && ctrl) {
    keyboard.PushBreak();
    return true;
  }
  if (const std::optional<PcKey> pc = PcKeyOfCode(code)) {
    if (*pc == PcKey::Break) return false;
    const std::optional<BiosKey> bios = TranslateKey(*pc, mods, keyboard.State());
    return bios && keyboard.Push(*bios);
  }
  const std::vector<char32_t> typed = DecodeUtf8(key);
  if (typed.size() != 1) return false;  // a named key such as Shift, or a dead key
  char32_t c = typed[0];
  if ((ctrl || alt) && c > ' ' && c < 0x7F) {
    // Capitals are folded so that Ctrl+A and Ctrl+Shift+A look up the same character; Shift is
    // still passed on in mods.
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    const std::optional<BiosKey> bios = TranslateChar(static_cast<char>(c), mods);
    return bios && keyboard.Push(*bios);
  }
  const std::uint8_t cp = Cp437Of(c);
  if (cp == 0) return false;
  std::optional<BiosKey> bios;
  if (cp < 0x80) bios = TranslateChar(static_cast<char>(cp), {});
  // A character above 0x7F, or one TranslateChar has no key for, is pushed as its code page 437
  // byte with zero as the second field.
  return keyboard.Push(bios.value_or(BiosKey{cp, 0}));
}

void WebHost::Refresh() {
  const Shown now = ShownNow(*machine_, RealUs());
  // The console tells no one of its changes: the picture does.
  const bool console_changed =
      !now.graphics && (!presented_ || shown_.graphics || now.console != shown_.console);
  if (texts_changed_ || console_changed || now.graphics != shown_.graphics) {
    HandTexts(now.graphics);
  }
  if (now.graphics) TellLitSquares();
  if (presented_ && now == shown_) return;
  if (presented_ && now.graphics != shown_.graphics) tarvo_title(!now.graphics);
  const PixelRect changed = TakePicture(RenderPicture(*machine_, now.graphics || now.cursor_on));
  if (!changed.Empty()) {
    tarvo_present(rgba_.data(), picture_.width, picture_.height, changed.x, changed.y, changed.w,
                  changed.h);
  }
  shown_ = now;
  presented_ = true;
}

void WebHost::HandTexts(bool graphics) {
  texts_changed_ = false;
  const std::vector<std::string> screen = machine_->ScreenLines();
  std::string lines;
  for (const std::string& line : screen) {
    if (!lines.empty()) lines += '\n';
    lines += Utf8OfCp437(line);
  }
  std::string question;
  std::string panel;
  if (graphics) {
    const std::vector<ShownText> texts = machine_->display.ShownTexts();
    question = Question(texts);
    panel = PanelRows(texts);
  } else {
    // The boss screen's console: all but the line being typed on.
    for (std::size_t i = 0; i + 1 < screen.size(); ++i) {
      if (!question.empty()) question += '\n';
      question += Utf8OfCp437(screen[i]);
    }
  }
  std::string all = lines + '\0' + question + '\0' + panel;
  if (all == handed_texts_) return;
  handed_texts_ = std::move(all);
  tarvo_texts(lines.c_str(), question.c_str(), panel.c_str());
}

void WebHost::TellLitSquares() {
  for (int entry = 1; entry <= 4; ++entry) {
    const bool lit = machine_->display.GetPaletteEntry(entry) == kLitValue;
    if (lit && !lit_[entry - 1]) tarvo_lit(entry);
    lit_[entry - 1] = lit;
  }
}

PixelRect WebHost::TakePicture(RgbImage image) {
  const auto pixels = static_cast<std::size_t>(image.width) * image.height;
  // A new size: the page takes all of it.
  if (image.width != picture_.width || image.height != picture_.height)
    rgba_.assign(pixels * 4, 255);
  const PixelRect changed = ChangedRect(picture_, image);
  for (int y = changed.y; y < changed.y + changed.h; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * image.width;
    const std::uint8_t* from = &image.rgb[row * 3];
    std::uint8_t* to = &rgba_[row * 4];
    for (int x = changed.x; x < changed.x + changed.w; ++x) {
      to[x * 4] = from[x * 3];
      to[x * 4 + 1] = from[x * 3 + 1];
      to[x * 4 + 2] = from[x * 3 + 2];
    }
  }
  picture_ = std::move(image);
  return changed;
}

bool WebHost::SoundAwake() const { return timeline_ && !resting_ && device_running_; }

void WebHost::FeedAudio(std::int64_t horizon_us) {
  const Speaker& speaker = machine_->speaker;
  std::vector<SpeakerChange> changes = speaker.ChangesSince(seen_);
  if (!timeline_) {
    // The page's audio is made only once the game sounds.
    const auto tone = std::find_if(changes.begin(), changes.end(),
                                   [](const SpeakerChange& c) { return c.hz != 0; });
    if (tone == changes.end()) {
      seen_ = speaker.ChangeCount();
      return;
    }
    rate_ = tarvo_sound_open();
    if (rate_ <= 0) return;
    timeline_ = std::make_unique<SoundTimeline>(rate_);
    seen_ += static_cast<std::size_t>(tone - changes.begin());
    changes.erase(changes.begin(), tone);
  }
  if (!changes.empty() && resting_) {
    tarvo_sound_rest(0);
    resting_ = false;
  }
  timeline_->Add(changes);
  seen_ += changes.size();
  if (resting_) return;
  if (!tarvo_sound_ready()) {
    device_running_ = false;
    return;
  }
  // The worklet plays the samples it is given one after another: the next
  // sample handed over is played once those queued before it are. So the
  // page's device asks for it then, and earlier by the lead it wants.
  const auto us_of = [this](double samples) {
    return static_cast<std::int64_t>(samples * 1e6 / rate_);
  };
  const double queued = static_cast<double>(handed_) - tarvo_sound_played();
  if (!device_running_) {
    // Started, or started again after the browser held it back with nothing
    // left to play: what has sounded meanwhile is heard, late. What the
    // worklet still holds plays on where it stopped, and the sound goes on
    // from there, never again from an earlier moment.
    if (queued < 1) timeline_->Restart(kMostQueuedUs);
    device_running_ = true;
  }
  const std::int64_t asks_us = RealUs() - pace_.origin_us() + us_of(queued - tarvo_sound_lead());
  // Up to the horizon: all that is known.
  const auto count =
      static_cast<std::int64_t>(static_cast<double>(kMostQueuedUs) * rate_ / 1e6 - queued);
  if (count > 0 && timeline_->RenderedUntilUs() < horizon_us) {
    samples_.resize(static_cast<std::size_t>(count));
    const std::size_t made =
        timeline_->FillToHorizon(asks_us, horizon_us, samples_.data(), samples_.size());
    if (made > 0) {
      // Should the page stand still at the horizon, the sound still ends as
      // a switched-off sound ends.
      std::array<std::int16_t, 256> tail{};
      const std::size_t tail_count = timeline_->SwitchOffTail(horizon_us, tail.data(), tail.size());
      // As the worklet plays them: the page copies them out in one go.
      floats_.resize(made + tail_count);
      const auto to_float = [](std::int16_t sample) { return static_cast<float>(sample) / 32768; };
      std::transform(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(made),
                     floats_.begin(), to_float);
      std::transform(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(tail_count),
                     floats_.begin() + static_cast<std::ptrdiff_t>(made), to_float);
      tarvo_sound_play(floats_.data(), static_cast<int>(made), static_cast<int>(tail_count));
    }
    handed_ += static_cast<std::int64_t>(made);
  }
  if (speaker.ChangeCount() == seen_ && timeline_->QuietForUs() >= kRestUs) {
    tarvo_sound_rest(1);
    resting_ = true;
  }
}

void WebHost::KeepRecords() {
  kept_at_us_ = RealUs();
  std::error_code error;
  std::map<std::string, std::string> now;
  for (const auto& entry : std::filesystem::directory_iterator(records_, error)) {
    if (!entry.is_regular_file()) continue;
    now[entry.path().filename().string()] = ReadKept(entry.path());
  }
  for (const auto& [name, bytes] : now) {
    const auto kept = kept_.find(name);
    if (kept == kept_.end() || kept->second != bytes) {
      std::array<char, 128> refusal{};
      tarvo_store(name.c_str(), bytes.data(), static_cast<int>(bytes.size()), refusal.data(),
                  static_cast<int>(refusal.size()));
    }
  }
  for (const auto& [name, bytes] : kept_) {
    if (!now.contains(name)) tarvo_forget(name.c_str());
  }
  kept_ = std::move(now);
}

void WebHost::Finish(int exit_code) {
  // Files are saved before the page hears that the program has ended.
  KeepRecords();
  tarvo_ended(exit_code, (reports_ + last_words_).c_str());
}

}  // namespace tarvo
