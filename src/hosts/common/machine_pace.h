#pragma once

#include <cstdint>

namespace tarvo {

// The machine clock of a host that runs in real time: machine time t falls
// due at real time origin + t. Work between two pauses is taken out of the
// next pause; a program that has fallen further behind than kMaxLagUs (it did
// not get the processor, the page was frozen) goes on from where it is rather
// than rushing through the pauses it missed.
class MachinePace {
 public:
  static constexpr std::int64_t kMaxLagUs = 20000;

  // Machine time 0 is real time real_us.
  explicit MachinePace(std::int64_t real_us) : origin_us_(real_us) {}

  // A pause of ms milliseconds asked for at real time now_us; returns the
  // real time at which it ends.
  std::int64_t StartPause(std::int64_t now_us, std::int64_t ms);
  // While the program waits for input, machine time runs with the real clock.
  void FollowRealClock(std::int64_t now_us);
  // Real time that passes without the machine (its page was hidden): the
  // pause under way ends that much later.
  void Hold(std::int64_t us) { origin_us_ += us; }

  std::int64_t machine_us() const { return machine_us_; }
  std::int64_t origin_us() const { return origin_us_; }

 private:
  std::int64_t origin_us_;
  std::int64_t machine_us_ = 0;
};

// How late a pause that was asked for at start_us and due at deadline_us
// ended at end_us. One asked for when its end had passed already is late only
// by what it took.
std::int64_t PauseLateness(std::int64_t end_us, std::int64_t start_us, std::int64_t deadline_us);

}  // namespace tarvo
