// Random sessions, every kind of key and click, records of every kind at the
// start and now and then a failing step of the save: after each, the record
// file is 56 well-formed bytes with nothing beside it, or, when the save was
// made to fail, the old file exactly as it was. TARVO_SOAK_SESSIONS sets the
// number of sessions (300 by default).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/game_player.h"
#include "support/headless_run.h"
#include "support/record_image.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

constexpr int kShards = 10;

int SessionsPerShard() {
  const char* wanted = std::getenv("TARVO_SOAK_SESSIONS");
  const int sessions = wanted != nullptr ? std::atoi(wanted) : 300;
  return std::max(1, (sessions + kShards - 1) / kShards);
}

template <typename T>
const T& Pick(std::mt19937& rng, const std::vector<T>& from) {
  return from[rng() % from.size()];
}

std::string RandomCommand(std::mt19937& rng) {
  static const std::vector<std::string> keys = {
      "7",     "8",    "4",   "5",    "y",     "n",   "Y",         "N",          "1",
      "2",     "3",    "S",   "Q",    "M",     "B",   "K",         "a",          "0",
      "Enter", "Esc",  "Tab", "Left", "Right", "Del", "Backspace", "Space",      "F1",
      "F10",   "Pad7", "Up",  "Home", "PgDn",  "Ins", "Shift+F6",  "Ctrl+Break", "Alt+X",
      "`",     "[",    ";",   "=",    "'",     "\\",  "/",         "-",          ","};
  static const std::vector<std::string> buttons = {"left", "right", "middle", "left+right"};
  static const std::string typed = "7854ynYN123 SQMBKEXITexit!a";
  const auto at = [&] {
    const int x = static_cast<int>(rng() % 700) - 30, y = static_cast<int>(rng() % 230) - 15;
    std::string text = " ";  // " " + ... trips a false -Wrestrict in GCC 12 at -O2
    text += std::to_string(x) + " " + std::to_string(y);
    return text;
  };
  switch (rng() % 20) {
    case 0:
    case 1: {
      std::string text = "text ";
      for (unsigned n = 1 + rng() % 10; n > 0; --n) text += typed[rng() % typed.size()];
      return text;
    }
    case 2:
    case 3:
    case 4:
      return "mouse release " + Pick(rng, buttons) + (rng() % 3 ? at() : "");
    case 5:
      return "mouse move" + at();
    case 6:
      return "mouse press " + Pick(rng, std::vector<std::string>{"left", "right", "middle"});
    case 7:
    case 8:
      return "after " + std::to_string(Pick(rng, std::vector<int>{0, 1, 60, 300, 700, 5000})) +
             " key " + Pick(rng, keys);
    case 9:
      return rng() % 10 == 0 ? "close" : "key Enter";
    default:
      return "key " + Pick(rng, keys);
  }
}

// A record file of some kind, or none; gives what the file holds.
std::string PlantRecord(std::mt19937& rng, const std::filesystem::path& directory) {
  const std::filesystem::path path = directory / toolkit::RecordImage::kName;
  switch (rng() % 4) {
    case 0:
      return "";  // no file
    case 1: {
      std::string bytes(rng() % 80, '\0');
      for (char& c : bytes) c = static_cast<char>(rng());
      std::ofstream(path, std::ios::binary) << bytes;
      return bytes;
    }
    default: {
      toolkit::RecordImage r;
      r.keys = Pick(rng, std::vector<std::string>{"7854", "QWER", "1234", "ab;=", "", "78"});
      for (int k = 0; k < 3; ++k) {
        r.best[k] = static_cast<int>(rng() % 40) - 2;
        r.high[k] = rng() % 65536;
        r.champion[k] = std::string(rng() % 11, static_cast<char>('A' + rng() % 26));
        r.games[k] = static_cast<int>(rng() % 60);
      }
      r.Write(directory);
      std::ifstream in(path, std::ios::binary);
      return {std::istreambuf_iterator<char>(in), {}};
    }
  }
}

struct Fault {
  FileOp op;
  int error;
};

class SoakTest : public ::testing::TestWithParam<int> {};

TEST_P(SoakTest, RecordsSurviveRandomSessions) {
  const int sessions = SessionsPerShard();
  int failed_saves = 0;
  std::size_t turns = 0, longest = 0;
  for (int n = 0; n < sessions; ++n) {
    const std::uint32_t seed = static_cast<std::uint32_t>(GetParam() * 100003 + n);
    std::mt19937 rng(seed);
    const int limit = 20 + static_cast<int>(rng() % 300);
    toolkit::GamePlayer player([&](const toolkit::Turn& t) {
      return rng() % 5 ? t.All() : t.MissAt(rng() % t.squares.size());
    });
    int answers = 0;
    std::string script;
    toolkit::HeadlessRun::Responder respond =
        [&](const std::vector<toolkit::TraceLine>& trace) -> std::optional<std::string> {
      if (++answers > limit) return std::nullopt;
      std::optional<std::string> answer = player(trace);
      if (!answer || rng() % 4 == 0) {
        answer = RandomCommand(rng);
        for (unsigned more = rng() % 3; more > 0; --more) {
          *answer += '\n';
          *answer += RandomCommand(rng);
        }
      }
      script += *answer + "\n";
      return answer;
    };
    MachineConfig config;
    config.seed = seed;
    config.mouse_buttons = Pick(rng, std::vector<int>{0, 2, 3});
    toolkit::HeadlessRun run(respond, config);

    const std::string old = PlantRecord(rng, run.directory());
    const bool had_file = std::filesystem::exists(run.directory() / "tarvo1.hgh");
    std::optional<Fault> fault;
    if (rng() % 6 == 0) {
      fault = Pick(rng, std::vector<Fault>{{FileOp::Create, kDosAccessDenied},
                                           {FileOp::Write, kDosDiskWriteError},
                                           {FileOp::Flush, kDosDiskWriteError},
                                           {FileOp::Close, kDosDiskWriteError},
                                           {FileOp::Rename, kDosAccessDenied}});
      run.machine().files.FailNext(fault->op, fault->error);
    }

    const int code = run.Run();
    const std::string what = "session " + std::to_string(seed) + ", mouse " +
                             std::to_string(config.mouse_buttons) + ", script:\n" + script +
                             "errors: " + run.errors();
    turns += player.turns().size();
    for (const toolkit::Turn& t : player.turns()) longest = std::max(longest, t.squares.size());
    if (fault && code == fault->error) {
      ++failed_saves;
      const std::vector<std::string> expected =
          had_file ? std::vector<std::string>{"tarvo1.hgh"} : std::vector<std::string>{};
      ASSERT_EQ(toolkit::DirectoryNames(run.directory()), expected) << what;
      if (had_file) {
        std::ifstream in(run.directory() / "tarvo1.hgh", std::ios::binary);
        ASSERT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old) << what;
      }
    } else {
      ASSERT_EQ(code, 0) << what;
      ASSERT_EQ(toolkit::RecordProblem(run.directory()), "") << what;
    }
  }
  std::printf("%d sessions, %d with a failed save, %zu turns, the longest %zu squares\n", sessions,
              failed_saves, turns, longest);
}

INSTANTIATE_TEST_SUITE_P(Shards, SoakTest, ::testing::Range(0, kShards),
                         [](const auto& info) { return "Shard" + std::to_string(info.param); });

}  // namespace
}  // namespace tarvo
