#pragma once

#include <cstdint>
#include <string_view>

namespace tarvo {

// A seam for the window tests alone. With TARVO_TEST_PRESENT_FD=N in the
// environment the host writes every trace event ("MS EVENT", machine
// milliseconds, as the headless trace) and every present ("MS presented") to
// descriptor N, and after each present waits for one byte back: the test looks
// at the screen the picture left there, and makes chosen presents slow by
// answering late. Without it, nothing is written or waited for.
class PresentSeam {
 public:
  PresentSeam();
  void Event(std::int64_t machine_us, std::string_view event);
  void Presented(std::int64_t machine_us);

 private:
  void Write(std::int64_t machine_us, std::string_view event);
  int fd_ = -1;
};

}  // namespace tarvo
