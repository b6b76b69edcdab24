#include "media/sounds.h"

#include <cstdint>

#include "platform/machine.h"

namespace tarvo {

void Squeak() {
  Speaker& speaker = PC().speaker;
  for (int sweep = 1; sweep <= 3; ++sweep) {
    std::uint16_t a = 380;
    for (int b = 580; b >= 480; --b) {
      if (b % 2 == 0) continue;
      ++a;
      const auto f = static_cast<std::uint16_t>(b * a);  // 16-bit product
      speaker.Tone(f);
      PC().Pause(2);
      speaker.Tone(f);
      PC().Pause(2);
    }
    PC().Pause(20);
  }
  speaker.Silence();
}

void Chirp() {
  Speaker& speaker = PC().speaker;
  std::uint16_t a = 501;
  for (int b = 300; b <= 500; ++b) {
    if (b % 2 == 0) continue;
    --a;
    const auto f = static_cast<std::uint16_t>(b * a);  // 16-bit product
    speaker.Tone(f);
    speaker.Tone(f);
    PC().Pause(2);
  }
  speaker.Silence();
}

}  // namespace tarvo
