#pragma once

#include <SDL.h>

#include <optional>

#include "hosts/common/host_keys.h"

namespace tarvo {

// The PC key behind an SDL key that does not type text by itself.
std::optional<PcKey> PcKeyOf(SDL_Scancode code);

}  // namespace tarvo
