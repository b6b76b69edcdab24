#include "hosts/common/sound_timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvo {

namespace {

// The pace is corrected in full for this much lead or lag per second.
constexpr double kCorrectionUs = 1e6;
// Silence is cut or inserted only when the difference is worth it.
constexpr double kToleranceUs = 500;

}  // namespace

SoundTimeline::SoundTimeline(int sample_rate, float gain, std::int64_t least_lead_us)
    : sample_us_(1e6 / sample_rate),
      renderer_(sample_rate, gain),
      least_lead_us_(static_cast<double>(least_lead_us)),
      lead_us_(least_lead_us_),
      max_lead_us_(least_lead_us_) {}

void SoundTimeline::Add(std::span<const SpeakerChange> changes) {
  pending_.insert(pending_.end(), changes.begin(), changes.end());
}

void SoundTimeline::Restart(std::int64_t catch_up_us) {
  started_ = false;
  catch_up_us_ = catch_up_us;
  stalled_ = false;
}

std::int64_t SoundTimeline::RenderedUntilUs() const { return std::llround(pos_us_); }

std::int64_t SoundTimeline::QuietForUs() const { return pending_.empty() ? SilenceHeardUs() : 0; }

std::int64_t SoundTimeline::SilenceHeardUs() const {
  if (hz_ != 0) return 0;
  return std::llround(static_cast<double>(renderer_.SamplesRendered() - quiet_since_sample_) *
                      sample_us_);
}

std::size_t SoundTimeline::SwitchOffTail(std::int64_t horizon_us, std::int16_t* out,
                                         std::size_t count) const {
  if (hz_ == 0) return 0;
  // Where Advance puts a change at the horizon: the next sample at or after it.
  const double offset = std::ceil(std::max(0.0, static_cast<double>(horizon_us) - pos_us_) /
                                  (step_us_ > 0 ? step_us_ : sample_us_));
  SpeakerRenderer tail = renderer_;
  const std::int64_t sample = renderer_.SamplesRendered() + static_cast<std::int64_t>(offset);
  tail.Apply({std::llround(static_cast<double>(sample) * sample_us_), 0});
  tail.Render(out, count);
  std::size_t sounding = count;
  while (sounding > 0 && out[sounding - 1] == 0) --sounding;
  return sounding;
}

void SoundTimeline::Fill(std::int64_t now_us, std::int64_t horizon_us, std::int16_t* out,
                         std::size_t count) {
  Advance(now_us, horizon_us, count, true);
  renderer_.Render(out, count);
}

std::size_t SoundTimeline::FillToHorizon(std::int64_t now_us, std::int64_t horizon_us,
                                         std::int16_t* out, std::size_t count) {
  const std::size_t moving = Advance(now_us, horizon_us, count, false);
  renderer_.Render(out, moving);
  return moving;
}

std::size_t SoundTimeline::Advance(std::int64_t now_us, std::int64_t horizon_us, std::size_t count,
                                   bool device_asks) {
  const double target_us = static_cast<double>(now_us) - lead_us_;
  if (!started_) {
    // A tone that came while the device opened is heard whole, if late.
    pos_us_ = target_us;
    if (!pending_.empty() && pending_.front().at_us < target_us &&
        target_us - static_cast<double>(pending_.front().at_us) < catch_up_us_) {
      pos_us_ = static_cast<double>(pending_.front().at_us);
    }
    started_ = true;
    last_now_us_ = now_us;
    ahead_us_ = pos_us_ - target_us;
  }
  if (now_us - last_now_us_ > kStallUs) stalled_ = true;
  last_now_us_ = now_us;
  // Devices ask late rather than early: the largest lead of the last
  // requests is the true one; lag shows in every request.
  const double ahead = pos_us_ - target_us;
  ahead_us_ = stalled_ || ahead > ahead_us_ ? ahead : ahead_us_ + (ahead - ahead_us_) / 16;
  Absorb(now_us, horizon_us);

  const double rate = 1 + std::clamp(-ahead_us_ / kCorrectionUs, -kMaxRate, kMaxRate);
  const double step = sample_us_ * rate;
  step_us_ = step;
  // Never past the horizon: beyond it the sound goes on as it is.
  const double room = static_cast<double>(horizon_us) - pos_us_;
  const std::size_t moving =
      room <= 0 ? 0 : std::min(count, static_cast<std::size_t>(std::floor(room / step)));
  const double end_us = pos_us_ + static_cast<double>(moving) * step;
  // Only a device that asks for more than it gets runs short; what is handed
  // over up to the horizon stops there by design.
  if (device_asks && moving < count) {
    // Short of what the program has decided: what plays on stands in for the
    // rest, and the lead grows so that as much again is covered next time.
    const double short_us = static_cast<double>(count - moving) * step;
    lead_us_ = std::min(lead_us_ + short_us + kLeadStepUs, static_cast<double>(kMaxLeadUs));
    max_lead_us_ = std::max(max_lead_us_, lead_us_);
    ++shortfalls_;
  } else if (device_asks) {
    const double played_us = static_cast<double>(count) * sample_us_;
    lead_us_ = std::max(lead_us_ - played_us * kFallbackPerS, least_lead_us_);
  }
  const std::int64_t first = renderer_.SamplesRendered();
  while (!pending_.empty() && static_cast<double>(pending_.front().at_us) < end_us) {
    const SpeakerChange change = pending_.front();
    pending_.pop_front();
    // A change that comes late takes effect at once.
    const double offset = std::ceil((static_cast<double>(change.at_us) - pos_us_) / step);
    const std::int64_t sample =
        first + static_cast<std::int64_t>(std::clamp(offset, 0.0, static_cast<double>(moving)));
    renderer_.Apply({std::llround(static_cast<double>(sample) * sample_us_), change.hz});
    if (change.hz == 0 && hz_ != 0) quiet_since_sample_ = sample;
    if (change.hz != 0 && hz_ == 0) last_tone_ = {change.at_us, sample};
    hz_ = change.hz;
  }
  pos_us_ = end_us;
  return moving;
}

void SoundTimeline::Absorb(std::int64_t now_us, std::int64_t horizon_us) {
  if (hz_ != 0) return;  // a tone is never stretched or cut
  double next_tone_us = std::numeric_limits<double>::infinity();
  for (const SpeakerChange& change : pending_) {
    if (change.hz != 0) {
      next_tone_us = static_cast<double>(change.at_us);
      break;
    }
  }
  const double ahead = ahead_us_;
  double shift = 0;  // > 0 leaves silence out, < 0 inserts it
  if (SilenceHeardUs() >= kQuietUs || stalled_) {
    shift = -ahead;
  } else if (ahead > kAheadSlackUs) {
    shift = -ahead;
  } else if (ahead < -kBehindSlackUs && std::isfinite(next_tone_us)) {
    // At most half of what is left of the gap, so it stays a gap.
    shift = std::min(-ahead, (next_tone_us - pos_us_) / 2);
  }
  if (shift > 0) {
    shift = std::min({shift, next_tone_us - pos_us_, static_cast<double>(horizon_us) - pos_us_,
                      static_cast<double>(now_us) - pos_us_});
    shift = std::max(shift, 0.0);
  }
  if (std::abs(shift) < kToleranceUs) return;
  pos_us_ += shift;
  ahead_us_ += shift;
  if (std::abs(ahead_us_) < kToleranceUs) stalled_ = false;
}

}  // namespace tarvo
