#pragma once

namespace tarvo {

void ReadMove();
void ShowModeMessage();

}  // namespace tarvo
