// Any bytes as the record file: loading never fails, the save writes 56
// well-formed bytes, and loading those gives back exactly what was loaded. A
// byte past the record (which the program never reads) may make one step of
// the save fail: then the old file is left byte for byte and nothing beside it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "media/record_file.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "state/game_state.h"
#include "support/fake_host.h"
#include "support/record_image.h"
#include "support/temp_dir.h"

namespace {

using namespace tarvo;

// A copy of the record fields in G, so that two loads can be compared member by member.
struct Loaded {
  Text keys, best[3], high[3], champion[3];
  int games[3];
  bool operator==(const Loaded&) const = default;
};

Loaded Take() {
  return {G.KeyString,
          {G.BestText1, G.BestText2, G.BestText3},
          {G.HighScoreText1, G.HighScoreText2, G.HighScoreText3},
          {G.ChampionText1, G.ChampionText2, G.ChampionText3},
          {G.GamesAtLevel1, G.GamesAtLevel2, G.GamesAtLevel3}};
}

// 56 bytes the program itself could have written: nothing past the lengths.
bool Canonical(const std::string& b) {
  // Only the first 56 bytes count, so longer input can still qualify.
  if (b.size() < 56 || b[0] != 4) return false;
  for (int i = 1; i <= 4; ++i) {
    if (!toolkit::IsRecordKey(b[i])) return false;
  }
  // Each offset holds a length byte followed by ten name bytes: 17 to 27, 28 to 38 and 39 to 49.
  for (const int at : {17, 28, 39}) {
    const auto length = static_cast<unsigned char>(b[at]);
    if (length > 10) return false;
    // With length 3 at offset 17, bytes 21 to 27 must be zero.
    for (int i = at + 1 + length; i <= at + 10; ++i) {
      if (b[i] != 0) return false;
    }
  }
  return true;
}

// Aborting is what makes the fuzzer record the input as a failure.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

struct Fault {
  FileOp op;
  int error;
};

// In the order of fault numbers 1 to 5, each found at its number less one.
constexpr Fault kFaults[] = {{FileOp::Create, kDosAccessDenied},
                             {FileOp::Write, kDosDiskWriteError},
                             {FileOp::Flush, kDosDiskWriteError},
                             {FileOp::Close, kDosDiskWriteError},
                             {FileOp::Rename, kDosAccessDenied}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // These live across inputs; the machine comes last because it uses the host and the directory.
  static toolkit::TempDir directory("tarvo-session");
  static toolkit::FakeHost host;
  static Machine machine(host, [] {
    MachineConfig config;
    config.directory = directory.path();
    return config;
  }());
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path path = directory / toolkit::RecordImage::kName;
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // LoadRecord opens it.
  std::ofstream(path, std::ios::binary) << bytes;
  BindMachine bind(machine);
  // Clears what the previous input left in the global state.
  ResetGameState();
  LoadRecord();
  const Loaded first = Take();

  // Remainders 0, 6 and 7 mean no fault; a byte of 12 gives 4, which makes Close fail.
  const std::size_t fault = size > 56 ? data[56] % 8 : 0;
  if (fault >= 1 && fault <= 5)
    machine.files.FailNext(kFaults[fault - 1].op, kFaults[fault - 1].error);
  int code = 0;
  try {
    // A failed save throws ProgramExit, whose code must be the injected error.
    SaveRecord();
  } catch (const ProgramExit& exit) {
    code = exit.code;
  }
  if (fault >= 1 && fault <= 5) {
    Check(code == kFaults[fault - 1].error, "a failed save ends with its error");
    Check(toolkit::FileBytes(path) == bytes, "a failed save leaves the old file as it was");
    Check(toolkit::DirectoryNames(directory.path()) == std::vector<std::string>{"tarvo1.hgh"},
          "a failed save leaves nothing beside it");
    return 0;
  }
  Check(code == 0, "the save succeeds");
  Check(toolkit::RecordProblem(directory.path()).empty(), "the saved record is well formed");
  const std::string saved = toolkit::FileBytes(path);
  // Other input may be changed by loading, so only canonical bytes must come back unaltered.
  if (Canonical(bytes))
    Check(saved == bytes.substr(0, 56), "a record the program wrote is read exactly");

  // Without this reset, values still in G could hide a load that missed a field.
  ResetGameState();
  LoadRecord();
  Check(Take() == first, "the saved record loads as the first one did");
  // This save merges with a file that holds the same records, which must change nothing.
  SaveRecord();
  Check(toolkit::FileBytes(path) == saved, "saving again writes the same bytes");
  return 0;
}
