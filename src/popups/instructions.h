#pragma once

namespace tarvo {

void AskInstructions();
void ShowInstructions();
void ShowNotice();

}  // namespace tarvo
