#include "shell/record_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "input/key_assignment.h"
#include "input/mouse.h"
#include "platform/machine.h"
#include "shell/game_state.h"
#include "shell/text_value.h"

namespace tarvo {

namespace {

// The DOS directory entry of "tarvo1  .hgh": the blanks only filled the base name.
constexpr std::string_view kRecordName = "tarvo1.hgh";
// The same file copied from a DOS disk keeps the capitals.
constexpr std::string_view kDosRecordName = "TARVO1.HGH";
constexpr std::size_t kRecordSize = 56;

constexpr std::size_t kKeysAt = 0, kBestAt = 5, kHighAt = 11, kChampionAt = 17, kGamesAt = 50;
constexpr std::size_t kKeyChars = 4, kChampionChars = 10, kChampionField = 11;

std::uint16_t Word(const std::array<std::uint8_t, 56>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

void PutWord(std::array<std::uint8_t, 56>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

Text CountedText(const std::array<std::uint8_t, 56>& b, std::size_t at, std::size_t field) {
  const std::size_t length = std::min<std::size_t>(b[at], field);
  return Text(reinterpret_cast<const char*>(&b[at + 1]), length);
}

void PutCountedText(std::array<std::uint8_t, 56>& b, std::size_t at, std::size_t field,
                    const Text& text) {
  const std::size_t length = std::min(text.size(), field);
  b[at] = static_cast<std::uint8_t>(length);
  std::copy_n(text.begin(), length, b.begin() + static_cast<std::ptrdiff_t>(at + 1));
}

constexpr std::string_view kDefaultKeys = "7854";

// The keys as a player can press them: four assignable ones, upper-cased as
// every pressed key is. Anything else would leave a colour no key can light.
Text RecordKeys(const std::array<std::uint8_t, 56>& b) {
  if (b[kKeysAt] < kKeyChars) return Text(kDefaultKeys);
  Text keys;
  for (std::size_t i = 0; i < kKeyChars; ++i) {
    char c = static_cast<char>(b[kKeysAt + 1 + i]);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!IsAssignableKey(c)) return Text(kDefaultKeys);
    keys.push_back(c);
  }
  return keys;
}

void TakeDefaults() {
  G.KeyString = kDefaultKeys;
  G.BestValue1 = 7;
  G.BestValue2 = 6;
  G.BestValue3 = 6;
  G.Score1 = 2800;
  G.Score2 = 3150;
  G.Score3 = 4200;
  G.ChampionText1 = G.ChampionText2 = G.ChampionText3 = "TARVO     ";
  G.GamesAtLevel1 = G.GamesAtLevel2 = G.GamesAtLevel3 = 0;
}

void TakeRecord() {
  const auto& b = G.RecordBuffer;
  G.KeyString = RecordKeys(b);
  G.BestValue1 = static_cast<std::int16_t>(Word(b, kBestAt));
  G.BestValue2 = static_cast<std::int16_t>(Word(b, kBestAt + 2));
  G.BestValue3 = static_cast<std::int16_t>(Word(b, kBestAt + 4));
  G.Score1 = Word(b, kHighAt);
  G.Score2 = Word(b, kHighAt + 2);
  G.Score3 = Word(b, kHighAt + 4);
  G.ChampionText1 = CountedText(b, kChampionAt, kChampionChars);
  G.ChampionText2 = CountedText(b, kChampionAt + kChampionField, kChampionChars);
  G.ChampionText3 = CountedText(b, kChampionAt + 2 * kChampionField, kChampionChars);
  G.GamesAtLevel1 = static_cast<std::int16_t>(Word(b, kGamesAt));
  G.GamesAtLevel2 = static_cast<std::int16_t>(Word(b, kGamesAt + 2));
  G.GamesAtLevel3 = static_cast<std::int16_t>(Word(b, kGamesAt + 4));
}

}  // namespace

void LoadRecord() {
  Files& files = PC().files;
  files.SetChecking(false);
  const std::string_view name =
      !files.Exists(kRecordName) && files.Exists(kDosRecordName) ? kDosRecordName : kRecordName;
  G.RecordFile = files.Reset(name, kRecordSize);
  int error = files.IoResult();
  if (error == 0) {
    files.BlockRead(G.RecordFile, G.RecordBuffer.data(), 1);
    error = files.IoResult();
    files.Close(G.RecordFile);
    const int close_error = files.IoResult();
    if (error == 0) error = close_error;
  }

  if (error != 0) {
    TakeDefaults();
  } else {
    TakeRecord();
  }

  G.BestText1 = std::to_string(G.BestValue1);
  G.BestText2 = std::to_string(G.BestValue2);
  G.BestText3 = std::to_string(G.BestValue3);
  G.HighScoreText1 = std::to_string(G.Score1);
  G.HighScoreText2 = std::to_string(G.Score2);
  G.HighScoreText3 = std::to_string(G.Score3);
}

void SaveRecord() {
  G.BestValue1 = Val<std::int16_t>(G.BestText1);
  G.BestValue2 = Val<std::int16_t>(G.BestText2);
  G.BestValue3 = Val<std::int16_t>(G.BestText3);
  G.Score1 = Val<std::uint16_t>(G.HighScoreText1);
  G.Score2 = Val<std::uint16_t>(G.HighScoreText2);
  G.Score3 = Val<std::uint16_t>(G.HighScoreText3);

  auto& b = G.RecordBuffer;
  b.fill(0);
  PutCountedText(b, kKeysAt, kKeyChars, G.KeyString);
  PutWord(b, kBestAt, static_cast<std::uint16_t>(G.BestValue1));
  PutWord(b, kBestAt + 2, static_cast<std::uint16_t>(G.BestValue2));
  PutWord(b, kBestAt + 4, static_cast<std::uint16_t>(G.BestValue3));
  PutWord(b, kHighAt, G.Score1);
  PutWord(b, kHighAt + 2, G.Score2);
  PutWord(b, kHighAt + 4, G.Score3);
  PutCountedText(b, kChampionAt, kChampionChars, G.ChampionText1);
  PutCountedText(b, kChampionAt + kChampionField, kChampionChars, G.ChampionText2);
  PutCountedText(b, kChampionAt + 2 * kChampionField, kChampionChars, G.ChampionText3);
  PutWord(b, kGamesAt, static_cast<std::uint16_t>(G.GamesAtLevel1));
  PutWord(b, kGamesAt + 2, static_cast<std::uint16_t>(G.GamesAtLevel2));
  PutWord(b, kGamesAt + 4, static_cast<std::uint16_t>(G.GamesAtLevel3));

  // With checking on, a failure reports itself (the file, the DOS number, the
  // system's reason) and ends the program. The new record takes the old one's
  // place only when it is whole on the disk, so a failed save costs nothing.
  Files& files = PC().files;
  files.SetChecking(true);
  bool created = false, closed = false;
  try {
    G.RecordFile = files.Replace(kRecordName, kRecordSize);
    created = true;
    files.BlockWrite(G.RecordFile, b.data(), 1);
    files.Flush(G.RecordFile);
    closed = true;
    files.Close(G.RecordFile);
  } catch (const ProgramExit&) {
    files.SetChecking(false);
    files.IoResult();
    if (created && !closed) files.Discard(G.RecordFile);
    MouseReset();
    G.MouseSetUp = false;
    PC().ReportFatal("the records were not saved; " + std::string(kRecordName) +
                     (files.OldFileOverwritten() ? " may be damaged" : " is as it was"));
    throw;
  }
  files.SetChecking(false);
}

}  // namespace tarvo
