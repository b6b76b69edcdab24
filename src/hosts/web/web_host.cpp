#include "hosts/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include "hosts/common/host_keys.h"
#include "hosts/common/host_shown.h"
#include "platform/machine.h"
#include "platform/picture.h"

// The page's side lives in src/hosts/web/host.js; these are the calls across.
// clang-format off
EM_JS(void, tarvo_sleep, (double ms, int wake_on_input), {
  Asyncify.handleSleep(function(wakeUp) { Module.tarvoHost.sleep(ms, wake_on_input != 0, wakeUp); });
});
EM_JS(int, tarvo_next_event, (int* ints, double* where, char* code, char* key, int size), {
  return Module.tarvoHost.nextEvent(ints, where, code, key, size);
});
EM_JS(void, tarvo_present, (const void* rgba, int width, int height), {
  Module.tarvoHost.present(rgba, width, height);
});
EM_JS(int, tarvo_audio_rate, (), { return Module.tarvoHost.audioRate(); });
EM_JS(void, tarvo_audio_play, (double real_us, double position, const void* samples, int count), {
  Module.tarvoHost.play(real_us, position, samples, count);
});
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
EM_JS(void, tarvo_report, (const char* line), { console.error(UTF8ToString(line)); });
// The text screen is the boss screen: the page's title must not give the game away.
EM_JS(void, tarvo_title, (int text_screen), {
  if (Module.tarvoTitle === undefined) Module.tarvoTitle = document.title;
  document.title = text_screen ? "C:" + String.fromCharCode(92) : Module.tarvoTitle;
});
EM_JS(void, tarvo_ended, (int code, const char* words), {
  Module.tarvoHost.ended(code, UTF8ToString(words));
});
// clang-format on

namespace tarvo {

namespace {

// While the program waits with a tone sounding, sound is made this far ahead.
constexpr std::int64_t kSoundAheadUs = 60000;
constexpr std::int64_t kFeedEveryMs = 20;
constexpr std::int64_t kPastUs = 200000;
constexpr int kDriverWidth = 640;
constexpr int kDriverHeight = 200;

enum EventType { kNone = 0, kKey = 1, kMove = 2, kButtonDown = 3, kButtonUp = 4, kClose = 5 };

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
}

std::string WebHost::ReadKept(const std::filesystem::path& path) const {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

WebHost::~WebHost() = default;

void WebHost::Attach(Machine& machine) { machine_ = &machine; }

std::int64_t WebHost::RealUs() const {
  return static_cast<std::int64_t>(emscripten_get_now() * 1000.0);
}

void WebHost::TerminalOutput(std::string_view text) { tarvo_terminal(std::string(text).c_str()); }

void WebHost::ConsoleText(std::string_view text) { last_words_ += text; }

void WebHost::ReportFatal(std::string_view message) {
  const std::string line = "tarvo: " + std::string(message);
  tarvo_report(line.c_str());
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
    kept_[file] = ReadKept(path);
  } else {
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
  return stored ? std::string() : std::string(refusal.data());
}

void WebHost::Sleep(std::int64_t ms, bool wake_on_input) {
  tarvo_sleep(static_cast<double>(ms), wake_on_input ? 1 : 0);
}

void WebHost::Pause(std::int64_t ms) {
  const std::int64_t start = RealUs();
  const std::int64_t deadline = pace_.StartPause(start, ms);
  // Nothing the program does can change the sound before the pause ends.
  FeedAudio(pace_.machine_us());
  KeepRecords();
  for (;;) {
    DispatchPending();
    if (closed_) throw WindowClosed{};
    Refresh();
    const std::int64_t left_us = deadline - RealUs();
    if (left_us <= 0) break;
    Sleep((left_us + 999) / 1000, true);
  }
  tarvo_pause_late(static_cast<double>(PauseLateness(RealUs(), start, deadline)));
}

void WebHost::WaitForInput(WaitKind) {
  last_words_.clear();
  KeepRecords();
  bool delivered = DispatchPending();
  Refresh();
  tarvo_waiting(1);
  while (!delivered && !closed_) {
    pace_.FollowRealClock(RealUs());
    std::int64_t timeout_ms = -1;
    if (Sounding()) {
      FeedAudio(pace_.machine_us() + kSoundAheadUs);
      timeout_ms = kFeedEveryMs;
    }
    if (!shown_.graphics) {
      const std::int64_t blink = MsToNextBlink(RealUs());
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
  std::array<double, 2> where{};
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
        input = MouseAt(where[0], where[1]);
        break;
      case kButtonDown:
      case kButtonUp:
        input = MouseAt(where[0], where[1]);
        input = MouseButton(ints[0], type == kButtonDown) || input;
        break;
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
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    const std::optional<BiosKey> bios = TranslateChar(static_cast<char>(c), mods);
    return bios && keyboard.Push(*bios);
  }
  const std::uint8_t cp = Cp437Of(c);
  if (cp == 0) return false;
  std::optional<BiosKey> bios;
  if (cp < 0x80) bios = TranslateChar(static_cast<char>(cp), {});
  return keyboard.Push(bios.value_or(BiosKey{cp, 0}));
}

bool WebHost::MouseAt(double fx, double fy) {
  MouseDriver& mouse = machine_->mouse;
  if (!mouse.Installed()) return false;
  const int x = std::clamp(static_cast<int>(std::floor(fx * kDriverWidth)), 0, kDriverWidth - 1);
  const int y = std::clamp(static_cast<int>(std::floor(fy * kDriverHeight)), 0, kDriverHeight - 1);
  const int old_x = mouse.X();
  const int old_y = mouse.Y();
  mouse.HostMove(x, y);
  return mouse.X() != old_x || mouse.Y() != old_y;
}

bool WebHost::MouseButton(int button, bool down) {
  MouseDriver& mouse = machine_->mouse;
  // The browser numbers them left 0, middle 1, right 2.
  static constexpr std::array<std::uint16_t, 3> kBits = {1, 4, 2};
  static constexpr std::array<std::uint16_t, 3> kReleased = {kLeftReleased, kMiddleReleased,
                                                             kRightReleased};
  if (button < 0 || button > 2 || !mouse.Installed()) return false;
  if (down) {
    mouse.HostPress(kBits[button]);
  } else {
    mouse.HostRelease(kReleased[button]);
  }
  return true;
}

void WebHost::Refresh() {
  const Shown now = ShownNow(*machine_, RealUs());
  if (presented_ && now == shown_) return;
  if (presented_ && now.graphics != shown_.graphics) tarvo_title(!now.graphics);
  const RgbImage image = RenderPicture(*machine_, now.graphics || now.cursor_on);
  rgba_.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  for (std::size_t i = 0, n = static_cast<std::size_t>(image.width) * image.height; i < n; ++i) {
    rgba_[i * 4] = image.rgb[i * 3];
    rgba_[i * 4 + 1] = image.rgb[i * 3 + 1];
    rgba_[i * 4 + 2] = image.rgb[i * 3 + 2];
    rgba_[i * 4 + 3] = 255;
  }
  tarvo_present(rgba_.data(), image.width, image.height);
  shown_ = now;
  presented_ = true;
}

bool WebHost::Sounding() const {
  return renderer_ && (last_hz_ != 0 || machine_->speaker.ChangeCount() > changes_applied_);
}

void WebHost::FeedAudio(std::int64_t until_us) {
  if (!renderer_) {
    // Browsers start sound only after the player's first key or click.
    rate_ = tarvo_audio_rate();
    if (rate_ <= 0) return;
    renderer_ = std::make_unique<SpeakerRenderer>(rate_);
    // What sounded before is gone, but a tone still on is heard from now.
    changes_applied_ = std::max<std::size_t>(machine_->speaker.ChangeCount(), 1) - 1;
  }
  for (const SpeakerChange& change : machine_->speaker.ChangesSince(changes_applied_)) {
    renderer_->Apply(change);
    last_hz_ = change.hz;
    ++changes_applied_;
  }
  const auto us_of = [this](std::int64_t sample) { return sample * 1000000 / rate_; };
  const auto sample_of = [this](std::int64_t us) { return us * rate_ / 1000000; };
  // What would play long past is passed over (the page drops what is late
  // by any amount): the sound comes late, never early.
  const std::int64_t now_sample = sample_of(RealUs() - pace_.origin_us() - kPastUs);
  constexpr std::size_t kBlock = 4096;
  samples_.resize(kBlock);
  while (renderer_->SamplesRendered() < now_sample) {
    renderer_->Render(samples_.data(),
                      std::min<std::int64_t>(kBlock, now_sample - renderer_->SamplesRendered()));
  }
  const std::int64_t end = sample_of(until_us);
  const std::int64_t first = renderer_->SamplesRendered();
  if (end <= first) return;
  samples_.resize(static_cast<std::size_t>(end - first));
  renderer_->Render(samples_.data(), samples_.size());
  tarvo_audio_play(static_cast<double>(pace_.origin_us() + us_of(first)),
                   static_cast<double>(first), samples_.data(), static_cast<int>(samples_.size()));
}

void WebHost::KeepRecords() {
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
  KeepRecords();
  tarvo_ended(exit_code, (reports_ + last_words_).c_str());
}

}  // namespace tarvo
