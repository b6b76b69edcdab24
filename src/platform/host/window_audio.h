#pragma once

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <memory>

#include "platform/host/window_clock.h"
#include "platform/speaker.h"

namespace tarvo {

// Plays the speaker timeline on the audio device. Machine time t is heard at
// real time t + origin + the latency, so every tone keeps its length to the
// sample however the device buffers.
class WindowAudio {
 public:
  static constexpr std::int64_t kLatencyUs = 25000;

  // Without an audio device it says so in one line on standard error and
  // stays silent.
  WindowAudio(const Speaker& speaker, const AudioClock& clock);
  ~WindowAudio();
  WindowAudio(const WindowAudio&) = delete;
  WindowAudio& operator=(const WindowAudio&) = delete;

  // Lets what was sounded up to machine time now_us play out, then closes.
  void Close(std::int64_t now_us);

 private:
  bool Open();
  static void Callback(void* self, Uint8* stream, int bytes);
  void Fill(std::int16_t* out, int count);
  std::int64_t SampleAt(std::int64_t machine_us) const;
  std::int64_t MachineUsAt(std::int64_t sample) const;
  void Realign(std::int64_t position, int count);

  const Speaker& speaker_;
  const AudioClock& clock_;
  SDL_AudioDeviceID device_ = 0;
  int rate_ = 0;
  // Audio thread only (and Close with the device locked).
  std::unique_ptr<SpeakerRenderer> renderer_;
  bool started_ = false;
  std::int64_t base_us_ = 0;  // machine time of sample 0
  double drift_us_ = 0;       // smoothed: how far the device runs ahead of the real clock
  std::size_t seen_ = 0;
  std::deque<SpeakerChange> pending_;
  unsigned hz_ = 0;
  std::int64_t quiet_since_us_ = INT64_MIN / 2;
};

}  // namespace tarvo
