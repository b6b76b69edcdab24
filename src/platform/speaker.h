#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace tarvo {

class Host;

inline constexpr double kTimerHz = 1193182.0;

// One change of the speaker: a tone of hz from at_us on, or silence (hz 0).
struct SpeakerChange {
  std::int64_t at_us = 0;
  unsigned hz = 0;
};

// The PC speaker as a timeline stamped by the host clock, so that sound can
// be rendered sample-exact however an audio device buffers it.
class Speaker {
 public:
  explicit Speaker(Host& host);
  void Tone(unsigned hz);
  void Silence();

  // Safe to call from an audio thread.
  std::vector<SpeakerChange> ChangesSince(std::size_t first) const;
  std::size_t ChangeCount() const;

 private:
  void Append(unsigned hz);

  Host& host_;
  mutable std::mutex mutex_;
  std::vector<SpeakerChange> changes_;
};

// The frequency the 1,193,182 Hz timer really makes for a requested one.
double RealToneHz(unsigned hz);

// Turns the timeline into 16-bit samples: a band-limited square wave at the
// timer's real frequency, silent above hearing, about -12 dBFS, no clicks.
class SpeakerRenderer {
 public:
  // gain 0..1 scales the level: 0 is silent, 1 the full level.
  explicit SpeakerRenderer(int sample_rate, float gain = 1.0f);
  // Changes must come in time order; they take effect at their sample.
  void Apply(const SpeakerChange& change);
  // Renders the next count samples; sample n of the output is at time
  // n / sample_rate seconds on the machine clock (plus any offset the caller keeps).
  void Render(std::int16_t* out, std::size_t count);
  std::int64_t SamplesRendered() const { return position_; }

 private:
  struct Table;
  static const Table* HarmonicTable(int harmonics);
  void Take(const SpeakerChange& change);
  void RenderSpan(std::int16_t* out, std::size_t count);

  int rate_;
  float peak_;
  int ramp_samples_;
  std::int64_t position_ = 0;
  std::deque<SpeakerChange> queue_;
  // The wave last made audible; it goes on sounding while it fades out.
  const Table* table_ = nullptr;
  std::uint32_t phase_ = 0;  // a whole cycle is 2^32
  std::uint32_t step_ = 0;
  float gain_ = 0;  // 0..1, ramps towards target_
  float target_ = 0;
  float ramp_step_ = 0;
  int ramp_left_ = 0;
};

}  // namespace tarvo
