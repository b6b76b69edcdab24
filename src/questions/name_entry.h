#pragma once

namespace tarvo {

// Takes a name of up to 10 characters into ChampionText, by keys or, in MouseMode, by buttons.
void EnterChampionName();

}  // namespace tarvo
