#pragma once

namespace tarvo {

void EnterChampionName();

}  // namespace tarvo
