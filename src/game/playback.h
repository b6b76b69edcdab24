#pragma once

namespace tarvo {

int DarkValue(int colour);
void FlashSquare(int colour, int lit_ms, int tone_hz, int tone_ms);
void PlaySequence();
void SignalMiss(int expected);
void Squeak();
void Chirp();

}  // namespace tarvo
