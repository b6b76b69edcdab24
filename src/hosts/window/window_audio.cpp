#include "hosts/window/window_audio.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace tarvo {

namespace {

constexpr int kRate = 48000;
// 10 ms: small, and a whole number of milliseconds, which SDL's file writer
// needs to keep pace with the real clock.
constexpr int kBufferFrames = 480;
// The lead starts one buffer and this much behind the real clock: the least
// a device that keeps up holds; it grows where the device runs short.
constexpr std::int64_t kLeadRoomUs = 2000;
// Room left for the program's own work between reading the clock and
// changing the speaker, while it waits for input.
constexpr std::int64_t kReadingUs = 1000;
// Quiet this long while the program waits, the device is closed.
constexpr std::int64_t kRestUs = 2000000;
// A tone this soon after an input is the input's (a pressed square lights
// for 70 ms before it sounds).
constexpr std::int64_t kCausedUs = 200000;

}  // namespace

std::int64_t RealUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Sound libraries tried on the way to a device (ALSA above all) write pages
// of complaints on standard error when there is none; the player gets one line.
class QuietStderr {
 public:
  QuietStderr() : saved_(dup(STDERR_FILENO)) {
#ifdef _WIN32
    const int null = open("NUL", O_WRONLY);
#else
    const int null = open("/dev/null", O_WRONLY);
#endif
    if (null >= 0) {
      std::fflush(stderr);
      dup2(null, STDERR_FILENO);
      close(null);
    }
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

WindowAudio::WindowAudio(const Speaker& speaker, const AudioClock& clock, float gain)
    : speaker_(speaker), clock_(clock), gain_(gain) {}

void WindowAudio::Start() {
  if (started_) return;
  started_ = true;
  opening_ = true;
  opener_ = std::thread([this] { Open(true); });
}

void WindowAudio::Open(bool first) {
  {
    const QuietStderr quiet;
    if (!first || SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
      SDL_AudioSpec want{};
      want.freq = rate_ ? rate_ : kRate;
      want.format = AUDIO_S16SYS;
      want.channels = 1;
      want.samples = kBufferFrames;
      want.callback = &WindowAudio::Callback;
      want.userdata = this;
      SDL_AudioSpec have{};
      // Opened again, the device keeps the first rate (SDL converts if need be).
      const SDL_AudioDeviceID device = SDL_OpenAudioDevice(
          nullptr, 0, &want, &have, rate_ ? 0 : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
      if (device != 0) {
        if (!timeline_) {
          rate_ = have.freq;
          const std::int64_t buffer_us = std::int64_t{have.samples} * 1000000 / have.freq;
          timeline_ = std::make_unique<SoundTimeline>(rate_, gain_, buffer_us + kLeadRoomUs);
        } else {
          timeline_->Restart();
        }
        device_ = device;
        available_ = true;
        ++openings_;
        SDL_PauseAudioDevice(device_, 0);
      }
    }
  }
  if (first && !available_) {
    std::fprintf(stderr, "tarvo: no audio device (%s); playing without sound\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  opening_ = false;
}

bool WindowAudio::Settled() {
  if (opening_) return false;
  if (opener_.joinable()) opener_.join();
  return true;
}

WindowAudio::~WindowAudio() {
  if (opener_.joinable()) opener_.join();
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (available_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void WindowAudio::Follow() {
  if (!Settled() || !available_ || device_ != 0 || speaker_.ChangeCount() == seen_) return;
  opening_ = true;
  opener_ = std::thread([this] { Open(false); });
}

int WindowAudio::Rest() {
  if (!Settled()) return static_cast<int>(kRestUs / 1000);
  if (device_ == 0) return -1;
  SDL_LockAudioDevice(device_);
  const std::int64_t quiet_us =
      speaker_.ChangeCount() == seen_ ? timeline_->QuietForUs() : std::int64_t{0};
  SDL_UnlockAudioDevice(device_);
  if (quiet_us < kRestUs) return static_cast<int>((kRestUs - quiet_us) / 1000 + 1);
  SDL_CloseAudioDevice(device_);
  device_ = 0;
  return -1;
}

void WindowAudio::NoteInput(std::int64_t machine_us, std::int64_t real_us) {
  input_real_us_ = real_us;
  input_machine_us_ = machine_us;
}

void WindowAudio::Close(std::int64_t now_us) {
  if (opener_.joinable()) opener_.join();
  if (device_ == 0) return;
  const std::int64_t give_up = RealUs() + 250000;
  while (RealUs() < give_up) {
    SDL_LockAudioDevice(device_);
    const bool done = speaker_.ChangeCount() == seen_ && timeline_->RenderedUntilUs() >= now_us;
    SDL_UnlockAudioDevice(device_);
    if (done) break;
    SDL_Delay(5);
  }
  // The device's own buffers still play what was handed to it.
  SDL_Delay(static_cast<Uint32>(2 * kBufferFrames * 1000 / rate_));
  SDL_CloseAudioDevice(device_);
  device_ = 0;
}

std::optional<WindowAudio::Lead> WindowAudio::LeadAfterClose() const {
  if (!timeline_ || device_ != 0) return std::nullopt;
  return Lead{static_cast<double>(timeline_->LeadUs()) / 1000,
              static_cast<double>(timeline_->MaxLeadUs()) / 1000, timeline_->Shortfalls()};
}

void WindowAudio::Callback(void* self, Uint8* stream, int bytes) {
  static_cast<WindowAudio*>(self)->Fill(reinterpret_cast<std::int16_t*>(stream),
                                        bytes / static_cast<int>(sizeof(std::int16_t)));
}

void WindowAudio::Fill(std::int16_t* out, int count) {
  const std::int64_t real_us = RealUs();
  const std::int64_t now_us = real_us - clock_.origin_us.load();
  const std::vector<SpeakerChange> changes = speaker_.ChangesSince(seen_);
  timeline_->Add(changes);
  seen_ += changes.size();
  const std::int64_t known = clock_.known_until_us.load();
  const std::int64_t horizon_us = known == AudioClock::kFollowReal ? now_us - kReadingUs : known;
  const std::int64_t first = timeline_->SamplesRendered();
  timeline_->Fill(now_us, horizon_us, out, static_cast<std::size_t>(count));
  const SoundTimeline::ToneStart tone = timeline_->LastToneStart();
  const std::int64_t input_us = input_machine_us_;
  if (input_us >= 0 && tone.sample >= first && tone.at_us >= input_us &&
      tone.at_us <= input_us + kCausedUs) {
    // The real time its first sample went to the device.
    const double heard_us =
        static_cast<double>(real_us) + static_cast<double>(tone.sample - first) * 1e6 / rate_;
    tone_delays_.push_back(
        {(heard_us - static_cast<double>(input_real_us_)) / 1000,
         (heard_us - static_cast<double>(clock_.origin_us.load() + tone.at_us)) / 1000});
    input_machine_us_ = -1;
  }
}

}  // namespace tarvo
