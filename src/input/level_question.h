#pragma once

namespace tarvo {

void AskLevel();

}  // namespace tarvo
