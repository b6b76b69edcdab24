#include "platform/host/window_audio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace tarvo {

namespace {

constexpr int kRate = 48000;
// 10 ms: small, and a whole number of milliseconds, which SDL's file writer
// needs to keep pace with the real clock.
constexpr int kBufferFrames = 480;
constexpr double kSmoothing = 1.0 / 32;
// The device's pace is corrected only inside a silence this old, so no tone or
// gap of a sequence changes length...
constexpr std::int64_t kQuietUs = 300000;
constexpr double kToleranceUs = 2000;
// ...unless it would otherwise lag audibly, or play what has not happened yet.
constexpr double kBehindLimitUs = 150000;
// Room left for the program's own work between reading the clock and
// changing the speaker, while it waits for input.
constexpr std::int64_t kReadingUs = 1000;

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
    const int null = open("/dev/null", O_WRONLY);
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

WindowAudio::WindowAudio(const Speaker& speaker, const AudioClock& clock)
    : speaker_(speaker), clock_(clock) {
  if (!Open()) {
    std::fprintf(stderr, "tarvo: no audio device (%s); playing without sound\n", SDL_GetError());
    return;
  }
  renderer_ = std::make_unique<SpeakerRenderer>(rate_);
  SDL_PauseAudioDevice(device_, 0);
}

bool WindowAudio::Open() {
  const QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{};
  want.freq = kRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kBufferFrames;
  want.callback = &WindowAudio::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  rate_ = have.freq;
  return true;
}

WindowAudio::~WindowAudio() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void WindowAudio::Close(std::int64_t now_us) {
  if (device_ == 0) return;
  const std::int64_t give_up = RealUs() + 250000;
  while (RealUs() < give_up) {
    SDL_LockAudioDevice(device_);
    const bool done = started_ && MachineUsAt(renderer_->SamplesRendered()) >= now_us;
    SDL_UnlockAudioDevice(device_);
    if (done) break;
    SDL_Delay(5);
  }
  // The device's own buffers still play what was handed to it.
  SDL_Delay(static_cast<Uint32>(2 * kBufferFrames * 1000 / rate_));
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  device_ = 0;
}

void WindowAudio::Callback(void* self, Uint8* stream, int bytes) {
  static_cast<WindowAudio*>(self)->Fill(reinterpret_cast<std::int16_t*>(stream),
                                        bytes / static_cast<int>(sizeof(std::int16_t)));
}

std::int64_t WindowAudio::SampleAt(std::int64_t machine_us) const {
  return std::llround(static_cast<double>(machine_us - base_us_) * rate_ / 1e6);
}

std::int64_t WindowAudio::MachineUsAt(std::int64_t sample) const {
  return base_us_ + sample * 1000000 / rate_;
}

void WindowAudio::Fill(std::int16_t* out, int count) {
  // The machine time this buffer should start with, by the real clock.
  const std::int64_t real_us = RealUs() - clock_.origin_us.load();
  const std::int64_t target_us = real_us - kLatencyUs;
  const std::int64_t position = renderer_->SamplesRendered();
  if (!started_) {
    base_us_ = target_us - position * 1000000 / rate_;
    started_ = true;
  }
  drift_us_ += (static_cast<double>(MachineUsAt(position) - target_us) - drift_us_) * kSmoothing;
  for (const SpeakerChange& change : speaker_.ChangesSince(seen_)) {
    pending_.push_back(change);
    ++seen_;
  }
  Realign(position, count);
  // Never play what has not happened yet: hold the sound as it is instead.
  const std::int64_t known = clock_.known_until_us.load();
  const std::int64_t horizon_us = known == AudioClock::kFollowReal ? real_us - kReadingUs : known;
  const std::int64_t beyond_us = MachineUsAt(position + count) - horizon_us;
  if (beyond_us > 0) {
    base_us_ -= beyond_us;
    drift_us_ -= static_cast<double>(beyond_us);
  }

  const std::int64_t end = position + count;
  // A change that comes later than the device's position takes effect at once.
  const std::int64_t earliest_us = (position * 1000000 + rate_ - 1) / rate_;
  while (!pending_.empty() && SampleAt(pending_.front().at_us) < end) {
    const SpeakerChange change = pending_.front();
    pending_.pop_front();
    renderer_->Apply({std::max(change.at_us - base_us_, earliest_us), change.hz});
    if (change.hz == 0 && hz_ != 0) quiet_since_us_ = change.at_us;
    hz_ = change.hz;
  }
  renderer_->Render(out, static_cast<std::size_t>(count));
}

void WindowAudio::Realign(std::int64_t position, int count) {
  const bool quiet =
      hz_ == 0 && pending_.empty() && MachineUsAt(position + count) - quiet_since_us_ >= kQuietUs;
  const bool needed = quiet ? std::abs(drift_us_) > kToleranceUs : drift_us_ < -kBehindLimitUs;
  if (!needed) return;
  base_us_ -= std::llround(drift_us_);
  drift_us_ = 0;
}

}  // namespace tarvo
