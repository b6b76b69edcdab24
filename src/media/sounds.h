#pragma once

namespace tarvo {

// Sounds the mouse's squeak, three sweeps of tones; the callers test SoundOn.
void Squeak();
// Sounds the chirp of a message window, one sweep of tones; the callers test SoundOn.
void Chirp();

}  // namespace tarvo
