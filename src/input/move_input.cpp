#include "input/move_input.h"

namespace tarvo {

void ReadMove() {}
void ShowModeMessage() {}

}  // namespace tarvo
