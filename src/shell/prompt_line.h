#pragma once

namespace tarvo {

// The strip of the left panel on which every one-line question stands.
inline constexpr int kPromptY = 181;

// Fill style solid colour 6, solid bar (8,179)-(176,195).
void ClearPromptLine();

}  // namespace tarvo
