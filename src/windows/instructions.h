#pragma once

namespace tarvo {

void AskInstructions();
void ShowNotice();

}  // namespace tarvo
