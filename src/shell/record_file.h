#pragma once

namespace tarvo {

// Reads tarvo1.hgh, or takes the defaults, into KeyString and every level's records and games.
void LoadRecord();
// Writes KeyString and every level's records and games to tarvo1.hgh; a failure ends the program.
void SaveRecord();

}  // namespace tarvo
