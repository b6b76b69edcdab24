#include "platform/speaker.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <string>

#include "platform/host.h"
#include "platform/trace_events.h"

namespace tarvo {

namespace {

constexpr double kHearingHz = 20000;
// -12 dBFS: loud enough, and far from clipping the ringing of the edges.
constexpr float kPeak = 8230.9f;
// Short enough that a tone keeps its length, long enough to take the click out.
constexpr double kRampSeconds = 0.0005;

std::int16_t ToSample(float value) {
  return static_cast<std::int16_t>(value + std::copysign(0.5f, value));
}

}  // namespace

Speaker::Speaker(Host& host) : host_(host) {}

void Speaker::Tone(unsigned hz) {
  Append(hz);
  host_.Trace(FormatEvent(TraceEvent::Tone, hz));
}

void Speaker::Silence() {
  Append(0);
  host_.Trace(FormatEvent(TraceEvent::Silence));
}

void Speaker::Append(unsigned hz) {
  const SpeakerChange change{host_.NowUs(), hz};
  std::lock_guard lock(mutex_);
  changes_.push_back(change);
}

std::vector<SpeakerChange> Speaker::ChangesSince(std::size_t first) const {
  std::lock_guard lock(mutex_);
  if (first >= changes_.size()) return {};
  return {changes_.begin() + static_cast<std::ptrdiff_t>(first), changes_.end()};
}

std::size_t Speaker::ChangeCount() const {
  std::lock_guard lock(mutex_);
  return changes_.size();
}

double RealToneHz(unsigned hz) {
  if (hz == 0) return 0;
  const unsigned divisor = std::clamp(static_cast<unsigned>(kTimerHz) / hz, 1u, 65535u);
  return kTimerHz / divisor;
}

// One cycle of a square wave made of its first odd harmonics, normalised to a
// peak of 1, with one guard sample for the interpolation.
struct SpeakerRenderer::Table {
  int bits = 0;
  std::vector<float> samples;
};

// A table depends only on how many harmonics it holds, so tones share them.
const SpeakerRenderer::Table* SpeakerRenderer::HarmonicTable(int harmonics) {
  static std::mutex mutex;
  static std::map<int, std::unique_ptr<Table>> tables;
  std::lock_guard lock(mutex);
  auto& table = tables[harmonics];
  if (table) return table.get();

  table = std::make_unique<Table>();
  // At least 16 table samples per cycle of the highest harmonic keep the
  // error of linear interpolation far below what can be heard.
  const int highest = 2 * harmonics - 1;
  int bits = 11;
  while ((1 << bits) < 16 * highest) ++bits;
  const int size = 1 << bits;
  std::vector<double> wave(static_cast<std::size_t>(size));
  double peak = 0;
  for (int n = 0; n < size; ++n) {
    const double x = 2 * std::numbers::pi * n / size;
    // sin((k + 2)x) = 2cos(2x) sin(kx) - sin((k - 2)x), over odd k.
    const double twice_cos = 2 * std::cos(2 * x);
    double previous = -std::sin(x);
    double current = std::sin(x);
    double sum = 0;
    for (int k = 1; k <= highest; k += 2) {
      sum += current / k;
      const double next = twice_cos * current - previous;
      previous = current;
      current = next;
    }
    wave[static_cast<std::size_t>(n)] = sum;
    peak = std::max(peak, std::abs(sum));
  }
  table->bits = bits;
  table->samples.resize(static_cast<std::size_t>(size) + 1);
  for (int n = 0; n < size; ++n) {
    table->samples[static_cast<std::size_t>(n)] =
        static_cast<float>(wave[static_cast<std::size_t>(n)] / peak);
  }
  table->samples[static_cast<std::size_t>(size)] = table->samples[0];
  return table.get();
}

SpeakerRenderer::SpeakerRenderer(int sample_rate, float gain)
    : rate_(sample_rate),
      peak_(kPeak * std::clamp(gain, 0.0f, 1.0f)),
      ramp_samples_(std::max(1, static_cast<int>(std::lround(sample_rate * kRampSeconds)))) {}

void SpeakerRenderer::Apply(const SpeakerChange& change) { queue_.push_back(change); }

void SpeakerRenderer::Take(const SpeakerChange& change) {
  const double hz = RealToneHz(change.hz);
  const double limit = std::min(rate_ / 2.0, kHearingHz);
  // Odd harmonics k with k * hz below the limit; none: nothing to hear.
  const int harmonics =
      hz > 0 && hz < limit ? static_cast<int>(std::ceil((limit / hz - 1) / 2)) : 0;
  float target = 0;
  if (harmonics > 0) {
    table_ = HarmonicTable(harmonics);
    step_ = static_cast<std::uint32_t>(std::llround(hz / rate_ * 4294967296.0));
    target = 1;
  }
  if (target == target_) return;
  target_ = target;
  ramp_left_ = static_cast<int>(std::ceil(std::abs(target_ - gain_) * ramp_samples_));
  ramp_step_ = ramp_left_ > 0 ? (target_ - gain_) / static_cast<float>(ramp_left_) : 0;
}

void SpeakerRenderer::Render(std::int16_t* out, std::size_t count) {
  while (count > 0) {
    const auto sample_of = [this](const SpeakerChange& change) {
      return std::llround(static_cast<double>(change.at_us) * rate_ / 1e6);
    };
    while (!queue_.empty() && sample_of(queue_.front()) <= position_) {
      Take(queue_.front());
      queue_.pop_front();
    }
    std::size_t span = count;
    if (!queue_.empty()) {
      span = std::min(span, static_cast<std::size_t>(sample_of(queue_.front()) - position_));
    }
    RenderSpan(out, span);
    out += span;
    count -= span;
    position_ += static_cast<std::int64_t>(span);
  }
}

void SpeakerRenderer::RenderSpan(std::int16_t* out, std::size_t count) {
  std::size_t i = 0;
  if (table_ != nullptr && (gain_ > 0 || ramp_left_ > 0)) {
    const float* wave = table_->samples.data();
    const int shift = 32 - table_->bits;
    const std::uint32_t mask = (1u << shift) - 1;
    const float frac_scale = 1.0f / static_cast<float>(1u << shift);
    std::uint32_t phase = phase_;
    const std::uint32_t step = step_;
    const auto next = [&] {
      const std::uint32_t at = phase >> shift;
      const float frac = static_cast<float>(phase & mask) * frac_scale;
      phase += step;
      return wave[at] + frac * (wave[at + 1] - wave[at]);
    };
    for (; i < count && ramp_left_ > 0; ++i) {
      gain_ = --ramp_left_ == 0 ? target_ : gain_ + ramp_step_;
      out[i] = ToSample(next() * gain_ * peak_);
    }
    if (gain_ > 0) {
      const float scale = gain_ * peak_;
      for (; i < count; ++i) out[i] = ToSample(next() * scale);
    }
    phase_ = phase;
  }
  std::fill(out + i, out + count, std::int16_t{0});
}

}  // namespace tarvo
