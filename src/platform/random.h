#pragma once

#include <cstdint>
#include <optional>

namespace tarvo {

// The run time's random generator.
class Random {
 public:
  explicit Random(std::optional<std::uint32_t> fixed_seed);
  void Randomize();     // seeds from the time of day, or from the fixed seed
  int Next(int range);  // 0..range-1

 private:
  std::optional<std::uint32_t> fixed_seed_;
  std::uint32_t seed_ = 0;
};

}  // namespace tarvo
