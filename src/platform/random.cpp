#include "platform/random.h"

#include <chrono>
#include <ctime>

namespace tarvo {

Random::Random(std::optional<std::uint32_t> fixed_seed) : fixed_seed_(fixed_seed) {}

void Random::Randomize() {
  if (fixed_seed_) {
    seed_ = *fixed_seed_;
    return;
  }
  // As DOS tells the time: hours and minutes in the high word, seconds and
  // hundredths in the low one.
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  const auto hundredths =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000 /
      10;
  seed_ = static_cast<std::uint32_t>(local.tm_hour) << 24 |
          static_cast<std::uint32_t>(local.tm_min) << 16 |
          static_cast<std::uint32_t>(local.tm_sec) << 8 | static_cast<std::uint32_t>(hundredths);
}

int Random::Next(int range) {
  seed_ = seed_ * 134775813u + 1u;
  if (range <= 0) return 0;
  return static_cast<int>((static_cast<std::uint64_t>(seed_) * static_cast<std::uint64_t>(range)) >>
                          32);
}

}  // namespace tarvo
