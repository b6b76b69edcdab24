#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "hosts/common/sound_timeline.h"
#include "hosts/window/window_clock.h"
#include "platform/speaker.h"

namespace tarvo {

// Plays the speaker timeline on the audio device, following the device's own
// clock (see SoundTimeline). While nothing has sounded for a while the device
// is closed, so a player at a question costs no wake-ups; the next tone opens
// it again. Opening happens beside the program, which never waits for it.
class WindowAudio {
 public:
  // gain 0..1: the sound level (1 the full one).
  WindowAudio(const Speaker& speaker, const AudioClock& clock, float gain);
  ~WindowAudio();
  WindowAudio(const WindowAudio&) = delete;
  WindowAudio& operator=(const WindowAudio&) = delete;

  // Starts opening the device; without one it says so in one line on
  // standard error and stays silent.
  void Start();
  // Called when the program pauses or waits: opens the device again for
  // sound that came since it closed.
  void Follow();
  // Called while the program waits for input: closes the device once the
  // sound has been quiet long enough. Gives the milliseconds until it should
  // be asked again, -1 for never.
  int Rest();
  // The program got input at machine time machine_us, real time real_us; the
  // tone it starts is timed from there.
  void NoteInput(std::int64_t machine_us, std::int64_t real_us);
  // Lets what was sounded up to machine time now_us play out, then closes.
  void Close(std::int64_t now_us);

  // The first tone after an input: milliseconds from the input, and from the
  // moment the program sounded it, to its first sample on the device.
  struct ToneDelay {
    double after_input_ms = 0;
    double after_sounding_ms = 0;
  };
  const std::vector<ToneDelay>& ToneDelays() const { return tone_delays_; }
  // How often the device was opened: once, and again after each rest.
  int Openings() const { return openings_; }
  // The timeline's lead between sounding and the device; after Close.
  struct Lead {
    double end_ms = 0, max_ms = 0;
    int shortfalls = 0;
  };
  std::optional<Lead> LeadAfterClose() const;

 private:
  // In the opener thread; the first time also finds the audio subsystem.
  void Open(bool first);
  // True once no opening is under way.
  bool Settled();
  static void Callback(void* self, Uint8* stream, int bytes);
  void Fill(std::int16_t* out, int count);

  const Speaker& speaker_;
  const AudioClock& clock_;
  float gain_;
  bool started_ = false;
  std::thread opener_;
  std::atomic<bool> opening_{false};
  bool available_ = false;        // set by the opener
  SDL_AudioDeviceID device_ = 0;  // set by the opener
  int rate_ = 0;
  // Audio thread only, or with the device locked or closed.
  std::unique_ptr<SoundTimeline> timeline_;
  std::size_t seen_ = 0;
  std::atomic<std::int64_t> input_machine_us_{-1};
  std::atomic<std::int64_t> input_real_us_{0};
  std::vector<ToneDelay> tone_delays_;
  std::atomic<int> openings_{0};
};

}  // namespace tarvo
