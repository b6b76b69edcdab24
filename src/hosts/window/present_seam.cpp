/*
 * Both entry points write through Write, and the first short or failed write or missing answer
 * sets fd_ to -1, which silences the seam for the rest of the run.
 */
#include "hosts/window/present_seam.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tarvo {

PresentSeam::PresentSeam() {
  if (const char* fd = std::getenv("TARVO_TEST_PRESENT_FD")) fd_ = std::atoi(fd);
}

void PresentSeam::Event(std::int64_t machine_us, std::string_view event) {
  if (fd_ >= 0) Write(machine_us, event);
}

void PresentSeam::Presented(std::int64_t machine_us) {
  if (fd_ < 0) return;
  Write(machine_us, "presented");
  char answer = 0;
  // After a failed Write this reads from -1, which fails at once instead of blocking.
  if (read(fd_, &answer, 1) != 1) fd_ = -1;
}

void PresentSeam::Write(std::int64_t machine_us, std::string_view event) {
  const std::string line = std::to_string(machine_us / 1000) + " " + std::string(event) + "\n";
  if (write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) fd_ = -1;
}

}  // namespace tarvo
