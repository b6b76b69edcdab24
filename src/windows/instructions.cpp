/*
 * Both functions are empty: they draw nothing and await no input.
 */
#include "windows/instructions.h"

namespace tarvo {

void AskInstructions() {}

void ShowNotice() {}

}  // namespace tarvo
