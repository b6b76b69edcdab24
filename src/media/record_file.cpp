#include "media/record_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/mouse.h"
#include "platform/machine.h"
#include "state/game_state.h"
#include "state/levels.h"
#include "state/text_value.h"

namespace tarvo {

namespace {

constexpr std::string_view kRecordName = kRecordFileName;
// The same file copied from a DOS disk keeps the capitals.
constexpr std::string_view kDosRecordName = "TARVO1.HGH";
constexpr std::size_t kRecordSize = kRecordFileSize;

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

// The record file, or the one copied from a DOS disk where only that one is there.
std::string_view StoredName(const Files& files) {
  return !files.Exists(kRecordName) && files.Exists(kDosRecordName) ? kDosRecordName : kRecordName;
}

// The 56 bytes of the run's records as they are now, with these keys.
void FillRecord(std::array<std::uint8_t, 56>& b, const Text& keys) {
  b.fill(0);
  PutCountedText(b, kKeysAt, kKeyChars, keys);
  for (int level = 1; level <= kLevelCount; ++level) {
    const LevelFields fields = ForLevel(level);
    fields.BestValue = Val<std::int16_t>(fields.BestText);
    fields.Score = Val<std::uint16_t>(fields.HighScoreText);
    PutWord(b, WordAt(kBestAt, level), static_cast<std::uint16_t>(fields.BestValue));
    PutWord(b, WordAt(kHighAt, level), fields.Score);
    PutCountedText(b, ChampionAt(level), kChampionChars, fields.ChampionText);
    PutWord(b, WordAt(kGamesAt, level), static_cast<std::uint16_t>(fields.GamesAtLevel));
  }
}

std::int16_t BestOf(const std::array<std::uint8_t, 56>& b, int level) {
  return static_cast<std::int16_t>(Word(b, WordAt(kBestAt, level)));
}

// A level's record (best sequence, high score, champion) is the same in both.
bool SameLevel(const std::array<std::uint8_t, 56>& a, const std::array<std::uint8_t, 56>& b,
               int level) {
  return Word(a, WordAt(kBestAt, level)) == Word(b, WordAt(kBestAt, level)) &&
         Word(a, WordAt(kHighAt, level)) == Word(b, WordAt(kHighAt, level)) &&
         CountedText(a, ChampionAt(level), kChampionChars) ==
             CountedText(b, ChampionAt(level), kChampionChars);
}

void TakeLevel(const std::array<std::uint8_t, 56>& b, int level) {
  const LevelFields fields = ForLevel(level);
  fields.BestValue = BestOf(b, level);
  fields.Score = Word(b, WordAt(kHighAt, level));
  fields.BestText = std::to_string(fields.BestValue);
  fields.HighScoreText = std::to_string(fields.Score);
  fields.ChampionText = CountedText(b, ChampionAt(level), kChampionChars);
}

void CopyLevel(const std::array<std::uint8_t, 56>& from, std::array<std::uint8_t, 56>& to,
               int level) {
  for (std::size_t at : {WordAt(kBestAt, level), WordAt(kHighAt, level)}) {
    to[at] = from[at];
    to[at + 1] = from[at + 1];
  }
  std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(ChampionAt(level)), kChampionField,
              to.begin() + static_cast<std::ptrdiff_t>(ChampionAt(level)));
}

// Another copy of the game may have saved since this one read the file. What
// the file holds now is merged into the run's records, which then show and
// count as the records: a level this run did not change keeps the file's; one
// it took keeps the longer best sequence, the file's on a tie. The keys
// written are the run's when it changed them since it last loaded or saved
// (a change back is a change too), else the file's; the games are the run's. 0, or the error of a
// file that is there but cannot be read.
int MergeStored(Files& files) {
  auto& b = G.RecordBuffer;
  FillRecord(b, G.KeyString);
  const std::optional<std::string> stored = files.Contents(StoredName(files), kRecordSize);
  if (const int error = files.IoResult(); error != 0) return error;
  // None, or one too short to be read: the run's records take its place.
  if (!stored || stored->size() < kRecordSize) return 0;
  std::array<std::uint8_t, 56> now{};
  std::copy(stored->begin(), stored->end(), now.begin());
  for (int level = 1; level <= kLevelCount; ++level) {
    if (SameLevel(b, G.RecordKnown, level) || BestOf(now, level) >= BestOf(b, level)) {
      TakeLevel(now, level);
    }
    CopyLevel(now, G.RecordKnown, level);
  }
  FillRecord(b, G.KeyString == G.KeysKnown ? RecordKeys(now) : G.KeyString);
  return 0;
}

// The record written in the file's place; 0 or the error of the step that failed.
int WriteRecordFile(Files& files) {
  G.RecordFile = files.Replace(kRecordName, kRecordSize);
  if (const int error = files.IoResult(); error != 0) return error;
  files.BlockWrite(G.RecordFile, G.RecordBuffer.data(), 1);
  int error = files.IoResult();
  if (error == 0) {
    files.Flush(G.RecordFile);
    error = files.IoResult();
  }
  if (error != 0) {
    files.Discard(G.RecordFile);
    return error;
  }
  files.Close(G.RecordFile);
  return files.IoResult();
}

// Every copy of the game saves under one lock: read, merge, write. The new
// record takes the old one's place only when it is whole on the disk, so a
// failed save costs nothing. 0, or the error; its report is the files' last.
int StoreRecord() {
  Files& files = PC().files;
  files.SetChecking(false);
  files.IoResult();
  files.Lock(kRecordName);
  int error = files.IoResult();
  if (error == 0) error = MergeStored(files);
  if (error == 0) error = WriteRecordFile(files);
  files.Unlock();
  if (error == 0) {
    G.RecordKnown = G.RecordBuffer;
    G.KeysKnown = G.KeyString;
  }
  return error;
}

std::string WhatIsLeft(const Files& files) {
  return std::string(kRecordName) +
         (files.OldFileOverwritten() ? " may be damaged" : " is as it was");
}

}  // namespace

void LoadRecord() {
  Files& files = PC().files;
  files.SetChecking(false);
  G.RecordFile = files.Reset(StoredName(files), kRecordSize);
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
  FillRecord(G.RecordKnown, G.KeyString);
  G.KeysKnown = G.KeyString;
}

void SaveRecord() {
  const int error = StoreRecord();
  if (error == 0) return;
  // The report names the file, the DOS number and the system's reason; that
  // number is the exit code.
  Files& files = PC().files;
  PC().ReportFatal(files.LastFailure());
  MouseReset();
  G.MouseSetUp = false;
  PC().ReportFatal("the records were not saved; " + WhatIsLeft(files));
  throw ProgramExit{error};
}

void SaveRecordNow() {
  if (StoreRecord() == 0) return;
  const Files& files = PC().files;
  PC().ReportProblem(files.LastFailure() + "; the records were not saved, " + WhatIsLeft(files) +
                     "; the game goes on and saves them again when it ends");
}

}  // namespace tarvo
