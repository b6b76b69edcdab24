#pragma once

#include <cstddef>
#include <string_view>

namespace tarvo {

// The DOS directory entry of "tarvo1  .hgh": the blanks only filled the base name.
inline constexpr std::string_view kRecordFileName = "tarvo1.hgh";
// One record of fixed layout.
inline constexpr std::size_t kRecordFileSize = 56;

// Reads tarvo1.hgh, or takes the defaults, into KeyString and every level's records and games.
void LoadRecord();
// Writes KeyString and every level's records and games to tarvo1.hgh, merged
// with what other copies of the game saved there meanwhile; at the end of the
// run: a failure ends the program.
void SaveRecord();
// The same the moment the records change (a record taken, keys changed): a
// failure is told to the player at once and the game goes on; the end's save
// tries again.
void SaveRecordNow();

}  // namespace tarvo
