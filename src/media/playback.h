#pragma once

namespace tarvo {

// Gives the colour value a square shows unlit: its own number, 5 for square 3.
int DarkValue(int colour);
// Lights the square for lit_ms, then sounds tone_hz (if SoundOn) for tone_ms.
void FlashSquare(int colour, int lit_ms, int tone_hz, int tone_ms);
// Plays SequenceNumber squares of Sequence, adding a random square where Sequence is short.
void PlaySequence();
// Flashes the expected square seven times at 300 Hz (MissFlashCount).
void SignalMiss(int expected);

}  // namespace tarvo
