#include "shell/record_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "input/mouse.h"
#include "platform/machine.h"
#include "shell/game_state.h"
#include "shell/levels.h"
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

// The keys as a player can press them: four characters that a key types,
// upper-cased as every pressed key is. A field with any other (a control
// character, a byte no key gives) would leave a colour no key can light, and
// gives the default keys whole.
Text RecordKeys(const std::array<std::uint8_t, 56>& b) {
  if (b[kKeysAt] < kKeyChars) return Text(kDefaultKeys);
  Text keys;
  for (std::size_t i = 0; i < kKeyChars; ++i) {
    const char c = Keyboard::UpCase(static_cast<char>(b[kKeysAt + 1 + i]));
    if (!TranslateChar(c, {})) return Text(kDefaultKeys);
    keys.push_back(c);
  }
  return keys;
}

std::size_t LevelIndex(int level) { return static_cast<std::size_t>(level - 1); }

// The level's word in a field of one word per level (best, high score, games).
std::size_t WordAt(std::size_t field, int level) { return field + 2 * LevelIndex(level); }

std::size_t ChampionAt(int level) { return kChampionAt + kChampionField * LevelIndex(level); }

// What a run without a record file takes, entry level - 1 for each level.
struct DefaultRecord {
  std::int16_t best;
  std::uint16_t high_score;
};
constexpr std::array<DefaultRecord, kLevelCount> kDefaultRecords = {{
    {7, 2800},
    {6, 3150},
    {6, 4200},
}};

void TakeDefaults() {
  G.KeyString = kDefaultKeys;
  for (int level = 1; level <= kLevelCount; ++level) {
    const LevelFields fields = ForLevel(level);
    const DefaultRecord& record = kDefaultRecords[LevelIndex(level)];
    fields.BestValue = record.best;
    fields.Score = record.high_score;
    fields.ChampionText = "TARVO     ";
    fields.GamesAtLevel = 0;
  }
}

void TakeRecord() {
  const auto& b = G.RecordBuffer;
  G.KeyString = RecordKeys(b);
  for (int level = 1; level <= kLevelCount; ++level) {
    const LevelFields fields = ForLevel(level);
    fields.BestValue = static_cast<std::int16_t>(Word(b, WordAt(kBestAt, level)));
    fields.Score = Word(b, WordAt(kHighAt, level));
    fields.ChampionText = CountedText(b, ChampionAt(level), kChampionChars);
    fields.GamesAtLevel = static_cast<std::int16_t>(Word(b, WordAt(kGamesAt, level)));
  }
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

  for (int level = 1; level <= kLevelCount; ++level) {
    const LevelFields fields = ForLevel(level);
    fields.BestText = std::to_string(fields.BestValue);
    fields.HighScoreText = std::to_string(fields.Score);
  }
}

void SaveRecord() {
  auto& b = G.RecordBuffer;
  b.fill(0);
  PutCountedText(b, kKeysAt, kKeyChars, G.KeyString);
  for (int level = 1; level <= kLevelCount; ++level) {
    const LevelFields fields = ForLevel(level);
    fields.BestValue = Val<std::int16_t>(fields.BestText);
    fields.Score = Val<std::uint16_t>(fields.HighScoreText);
    PutWord(b, WordAt(kBestAt, level), static_cast<std::uint16_t>(fields.BestValue));
    PutWord(b, WordAt(kHighAt, level), fields.Score);
    PutCountedText(b, ChampionAt(level), kChampionChars, fields.ChampionText);
    PutWord(b, WordAt(kGamesAt, level), static_cast<std::uint16_t>(fields.GamesAtLevel));
  }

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
