/*
 * Keeps pauses on a fixed schedule by moving the origin or the machine time.
 */
#include "hosts/common/machine_pace.h"

#include <algorithm>

namespace tarvo {

std::int64_t MachinePace::StartPause(std::int64_t now_us, std::int64_t ms) {
  const std::int64_t lag_us = now_us - origin_us_ - machine_us_;
  // Moving the origin by the lag makes this pause run its full length from now_us.
  if (lag_us > kMaxLagUs) origin_us_ += lag_us;
  machine_us_ += ms * 1000;
  return origin_us_ + machine_us_;
}

void MachinePace::FollowRealClock(std::int64_t now_us) {
  machine_us_ = std::max(machine_us_, now_us - origin_us_);
}

std::int64_t PauseLateness(std::int64_t end_us, std::int64_t start_us, std::int64_t deadline_us) {
  return end_us - std::max(deadline_us, start_us);
}

}  // namespace tarvo
