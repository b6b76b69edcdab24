#pragma once

namespace tarvo {

// Asks the level (buttons in MouseMode); sets Level, shows its records (BestText...), BestValue.
void AskLevel();

}  // namespace tarvo
