#pragma once

#include <atomic>
#include <cstdint>

namespace tarvo {

// Microseconds of a steady real clock.
std::int64_t RealUs();

// The machine clock as the audio thread needs it.
struct AudioClock {
  // Real time at machine time 0; grows when the program has fallen far behind.
  std::atomic<std::int64_t> origin_us{0};
  // No change of the speaker can come before this machine time; kFollowReal:
  // none before the real clock's reading (the program waits for input).
  std::atomic<std::int64_t> known_until_us{0};
  static constexpr std::int64_t kFollowReal = INT64_MAX;
};

}  // namespace tarvo
