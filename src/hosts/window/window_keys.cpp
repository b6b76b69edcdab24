#include "hosts/window/window_keys.h"

namespace tarvo {

// SDL's scancodes are the USB usages the shared key table is keyed by.
static_assert(SDL_SCANCODE_ESCAPE == 0x29 && SDL_SCANCODE_KP_0 == 0x62 &&
              SDL_SCANCODE_RETURN2 == 0x9E && SDL_SCANCODE_PAUSE == 0x48);

std::optional<PcKey> PcKeyOf(SDL_Scancode code) { return PcKeyOfUsage(code); }

}  // namespace tarvo
