/*
 * Takes a snapshot of what is visible, for comparison with the last one presented, and derives the
 * text cursor's blink purely from the time given.
 */
#include "hosts/common/host_shown.h"

namespace tarvo {

namespace {

constexpr std::int64_t kBlinkUs = 8 * 1000000 / 70;

}  // namespace

Shown ShownNow(const Machine& machine, std::int64_t real_us) {
  const Display& display = machine.display;
  const MouseDriver& mouse = machine.mouse;
  Shown now;
  now.graphics = display.InGraphicsMode();
  now.display = display.Generation();
  now.console = machine.console.Generation();
  now.pointer = now.graphics && mouse.PointerVisible();
  // Coordinates stay 0 while the pointer is hidden, so moving it unseen makes no difference
  // between snapshots.
  if (now.pointer) {
    now.pointer_x = mouse.X();
    now.pointer_y = mouse.Y();
  }
  now.cursor_on = !now.graphics && CursorOn(real_us);
  return now;
}

bool CursorOn(std::int64_t real_us) { return real_us / kBlinkUs % 2 == 0; }

int MsToNextBlink(std::int64_t real_us) {
  const std::int64_t into = real_us % kBlinkUs;
  // Rounded past the edge, never 0: at time 0, 114285 us gives 115 ms.
  return static_cast<int>((kBlinkUs - into) / 1000 + 1);
}

}  // namespace tarvo
