#include "game/name_entry.h"

namespace tarvo {

void EnterChampionName() {}

}  // namespace tarvo
