#pragma once

namespace tarvo {

void AskRedefineKeys();
void AskResetKeys();

}  // namespace tarvo
