#pragma once

namespace tarvo {

void AskSound();
void ClickWhenReady();
void PressEnterToBegin();

}  // namespace tarvo
