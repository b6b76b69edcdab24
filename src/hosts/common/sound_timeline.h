#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

#include "platform/speaker.h"

namespace tarvo {

// Plays the speaker's timeline on an audio device whose clock is its own.
// Machine time t is heard a lead after the real clock shows t: the least lead
// at first (one device buffer and a little room), more once the device has run short (asked for
// sound past what the program had decided: a program that got the processor late), falling back by
// kFallbackPerS of the time played. A device that runs slow or fast is followed without touching a
// tone: the difference is taken up in silences (inserted or left out once a silence has lasted
// kQuietUs, within a gap between tones only when it has grown large), else by playing up to
// kMaxRate faster or slower. Time is skipped at once only after the device stalled for longer than
// kStallUs, and then only in silence.
class SoundTimeline {
 public:
  // A device buffer (10 ms) and room for a program a few milliseconds late:
  // the least lead of a device whose buffer is not known.
  static constexpr std::int64_t kLeadUs = 20000;
  // Each time the device runs short the lead grows by what it lacked and
  // this much, up to kMaxLeadUs.
  static constexpr std::int64_t kLeadStepUs = 5000;
  static constexpr std::int64_t kMaxLeadUs = 150000;
  static constexpr double kFallbackPerS = 0.001;
  static constexpr std::int64_t kQuietUs = 250000;
  static constexpr std::int64_t kStallUs = 250000;
  static constexpr double kMaxRate = 0.002;
  // How far a gap between tones may drift before it is lengthened (the
  // device runs ahead) or shortened (it lags) to take the difference up.
  static constexpr std::int64_t kAheadSlackUs = 4000;
  static constexpr std::int64_t kBehindSlackUs = 200000;

  // gain 0..1 scales the level, as SpeakerRenderer's; the lead never falls
  // under least_lead_us.
  explicit SoundTimeline(int sample_rate, float gain = 1.0f, std::int64_t least_lead_us = kLeadUs);

  // Takes the speaker's changes made since the last call, in time order.
  void Add(std::span<const SpeakerChange> changes);

  // Renders the device's next count samples. now_us: the machine time the
  // real clock shows as the device asks; horizon_us: the speaker does not
  // change before this machine time (nothing later is played yet).
  void Fill(std::int64_t now_us, std::int64_t horizon_us, std::int16_t* out, std::size_t count);
  // The same for a device that takes what it is given (a page's worklet):
  // at most count samples, none past the horizon, where a tone would be
  // played longer than it sounds. Returns how many.
  std::size_t FillToHorizon(std::int64_t now_us, std::int64_t horizon_us, std::int16_t* out,
                            std::size_t count);

  // What follows the samples rendered so far when the speaker is switched
  // off at the horizon: a sound's click-free end, for a device that runs dry
  // before the program has said more (a page the browser holds still), so
  // that no sound is broken off. At most count samples, none once silent.
  std::size_t SwitchOffTail(std::int64_t horizon_us, std::int16_t* out, std::size_t count) const;

  struct ToneStart {
    std::int64_t at_us = -1;  // machine time
    std::int64_t sample = -1;
  };
  // Where the last tone began.
  ToneStart LastToneStart() const { return last_tone_; }
  std::int64_t SamplesRendered() const { return renderer_.SamplesRendered(); }
  // Machine time up to which sound has been rendered.
  std::int64_t RenderedUntilUs() const;
  // Nothing sounds or waits to sound, and nothing has for this long (device time).
  std::int64_t QuietForUs() const;
  // The next Fill starts a new device: the next sample is heard the lead
  // behind the real clock, or a tone that came up to catch_up_us before is
  // heard whole from its start (a device slow to start, as a browser's).
  void Restart(std::int64_t catch_up_us = kStallUs);

  // The lead now, the largest it has been, and how often the device ran short.
  std::int64_t LeadUs() const { return std::llround(lead_us_); }
  std::int64_t MaxLeadUs() const { return std::llround(max_lead_us_); }
  int Shortfalls() const { return shortfalls_; }

 private:
  // Applies the changes of the next count samples (fewer where the horizon
  // comes first: how many is returned) for the renderer to render. A device
  // that asks for count samples and gets fewer ran short: the lead grows.
  std::size_t Advance(std::int64_t now_us, std::int64_t horizon_us, std::size_t count,
                      bool device_asks);
  void Absorb(std::int64_t now_us, std::int64_t horizon_us);
  std::int64_t SilenceHeardUs() const;

  double sample_us_;
  SpeakerRenderer renderer_;
  std::deque<SpeakerChange> pending_;
  bool started_ = false;
  std::int64_t catch_up_us_ = kStallUs;
  double pos_us_ = 0;    // machine time of the next sample
  double step_us_ = 0;   // machine time of a sample, at the pace of the last rendering
  double ahead_us_ = 0;  // smoothed: how far pos_us_ runs ahead of where it should be
  double least_lead_us_;
  double lead_us_;
  double max_lead_us_;
  int shortfalls_ = 0;
  std::int64_t last_now_us_ = 0;
  bool stalled_ = false;
  unsigned hz_ = 0;
  std::int64_t quiet_since_sample_ = 0;
  ToneStart last_tone_;  // renderer sample where the current silence began
};

}  // namespace tarvo
