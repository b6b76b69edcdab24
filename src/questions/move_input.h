#pragma once

namespace tarvo {

// Reads one key, or in MouseMode one release, into Reply and carries out options B, K, M, Q, S.
void ReadMove();
// Shows for 1.5 s the new mode or sound that Reply chose, chirping if SoundOn.
void ShowModeMessage();

}  // namespace tarvo
