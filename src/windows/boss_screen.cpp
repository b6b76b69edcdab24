#include "windows/boss_screen.h"

namespace tarvo {

void ShowBossScreen() {}

}  // namespace tarvo
