#pragma once

namespace tarvo {

void ShowBossScreen();

}  // namespace tarvo
