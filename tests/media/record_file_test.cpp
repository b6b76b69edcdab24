#include "media/record_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "state/game_state.h"
#include "state/levels.h"
#include "support/fake_host.h"
#include "support/game_player.h"
#include "support/record_image.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using toolkit::RecordImage;

MachineConfig InDirectory(const std::filesystem::path& directory) {
  MachineConfig config;
  config.directory = directory;
  return config;
}

class RecordFileTest : public ::testing::Test {
 protected:
  RecordFileTest()
      : directory_(temp_.path()), machine_(host_, InDirectory(directory_)), bind_(machine_) {
    ResetGameState();
  }

  void Write(const std::string& name, const Bytes& bytes) {
    std::ofstream out(directory_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  Bytes Read(const std::string& name) const {
    std::ifstream in(directory_ / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  toolkit::TempDir temp_{"tarvo-record"};
  std::filesystem::path directory_;
  toolkit::FakeHost host_;
  Machine machine_;
  BindMachine bind_;
};

void ExpectDefaults() {
  EXPECT_EQ(G.KeyString, "7854");
  EXPECT_EQ(G.BestText1, "7");
  EXPECT_EQ(G.BestText2, "6");
  EXPECT_EQ(G.BestText3, "6");
  EXPECT_EQ(G.HighScoreText1, "2800");
  EXPECT_EQ(G.HighScoreText2, "3150");
  EXPECT_EQ(G.HighScoreText3, "4200");
  EXPECT_EQ(G.ChampionText1, "TARVO     ");
  EXPECT_EQ(G.ChampionText2, "TARVO     ");
  EXPECT_EQ(G.ChampionText3, "TARVO     ");
}

TEST_F(RecordFileTest, NoFileGivesTheDefaultsAndSavesThemByteForByte) {
  LoadRecord();
  ExpectDefaults();
  SaveRecord();
  const Bytes expected = {
      4,    '7',  '8',  '5',  '4',                                  // keys
      7,    0,    6,    0,    6,    0,                              // best sequences
      0xF0, 0x0A, 0x4E, 0x0C, 0x68, 0x10,                           // 2800, 3150, 4200
      10,   'T',  'A',  'R',  'V',  'O',  ' ', ' ', ' ', ' ', ' ',  // champion 1
      10,   'T',  'A',  'R',  'V',  'O',  ' ', ' ', ' ', ' ', ' ',  // champion 2
      10,   'T',  'A',  'R',  'V',  'O',  ' ', ' ', ' ', ' ', ' ',  // champion 3
      0,    0,    0,    0,    0,    0};                             // games
  EXPECT_EQ(Read("tarvo1.hgh"), expected);
  EXPECT_EQ(Names(), std::vector<std::string>{"tarvo1.hgh"});
}

TEST_F(RecordFileTest, ShortFileGivesTheDefaults) {
  RecordImage r;
  r.keys = "1234";
  r.best[0] = 20;
  Bytes image = r.Image();
  image.pop_back();  // 55 bytes
  Write("tarvo1.hgh", image);
  LoadRecord();
  ExpectDefaults();
}

struct ReadFault {
  const char* name;
  FileOp op;
  int error;
};

void PrintTo(const ReadFault& c, std::ostream* os) { *os << c.name; }

class UnreadableRecordTest : public RecordFileTest,
                             public ::testing::WithParamInterface<ReadFault> {};

TEST_P(UnreadableRecordTest, AFileThatCannotBeReadGivesTheDefaultsSilently) {
  RecordImage r;
  r.keys = "1234";
  r.best[0] = 20;
  r.high[2] = 9999;
  r.champion[1] = "ANNE";
  Write("tarvo1.hgh", r.Image());
  machine_.files.FailNext(GetParam().op, GetParam().error);
  LoadRecord();
  EXPECT_EQ(host_.reports, std::vector<std::string>{});
  ExpectDefaults();
  EXPECT_EQ(Read("tarvo1.hgh"), r.Image()) << "reading leaves the file alone";
}

INSTANTIATE_TEST_SUITE_P(Steps, UnreadableRecordTest,
                         ::testing::Values(ReadFault{"OpenDenied", FileOp::Open, kDosAccessDenied},
                                           ReadFault{"ReadFails", FileOp::Read, kDosDiskReadError},
                                           ReadFault{"CloseDenied", FileOp::Close,
                                                     kDosAccessDenied}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordFileTest, LongFileIsReadFromItsFirst56Bytes) {
  RecordImage r;
  r.keys = "QWER";
  r.best[1] = 12;
  r.high[1] = 9000;
  r.champion[1] = "ANNE";
  Bytes image = r.Image();
  image.push_back('X');
  Write("tarvo1.hgh", image);
  LoadRecord();
  EXPECT_EQ(G.KeyString, "QWER");
  EXPECT_EQ(G.BestText2, "12");
  EXPECT_EQ(G.HighScoreText2, "9000");
  EXPECT_EQ(G.ChampionText2, "ANNE");
  SaveRecord();
  image.pop_back();
  EXPECT_EQ(Read("tarvo1.hgh"), image);
}

TEST_F(RecordFileTest, RoundTripKeepsEveryFieldExactly) {
  RecordImage r;
  r.keys = "QZ1-";
  r.best[0] = -5;
  r.best[1] = 32767;
  r.best[2] = 0;
  r.high[0] = 40000;
  r.high[1] = 65535;
  r.high[2] = 0;
  r.champion[0] = "ABCDEFGHIJ";
  r.champion[1] = "";
  r.champion[2] = "  Z  Y    ";
  r.games[0] = 49;
  r.games[1] = 3;
  r.games[2] = 34;
  Write("tarvo1.hgh", r.Image());
  LoadRecord();
  EXPECT_EQ(G.KeyString, "QZ1-");
  EXPECT_EQ(G.BestText1, "-5");
  EXPECT_EQ(G.BestText2, "32767");
  EXPECT_EQ(G.HighScoreText1, "40000");
  EXPECT_EQ(G.HighScoreText2, "65535");
  EXPECT_EQ(G.ChampionText1, "ABCDEFGHIJ");
  EXPECT_EQ(G.ChampionText2, "");
  EXPECT_EQ(G.GamesAtLevel1, 49);
  SaveRecord();
  EXPECT_EQ(Read("tarvo1.hgh"), r.Image());
}

TEST_F(RecordFileTest, ChangedRecordsAreWrittenInTheirFields) {
  LoadRecord();
  G.KeyString = "1397";
  G.BestText3 = "21";
  G.HighScoreText3 = "46200";
  G.ChampionText3 = "MAXIMILIAN";
  G.GamesAtLevel1 = 2;
  G.GamesAtLevel3 = 1;
  SaveRecord();
  RecordImage expected;
  expected.keys = "1397";
  expected.best[2] = 21;
  expected.high[2] = 46200;
  expected.champion[2] = "MAXIMILIAN";
  expected.games[0] = 2;
  expected.games[2] = 1;
  EXPECT_EQ(Read("tarvo1.hgh"), expected.Image());
}

TEST_F(RecordFileTest, OverlongTextsAreCutToTheirFields) {
  LoadRecord();
  G.KeyString = "123456";
  G.ChampionText1 = "ABCDEFGHIJKL";
  SaveRecord();
  RecordImage expected;
  expected.keys = "1234";
  expected.champion[0] = "ABCDEFGHIJ";
  EXPECT_EQ(Read("tarvo1.hgh"), expected.Image());
}

TEST_F(RecordFileTest, DamagedLengthBytesTakeAtMostTheFieldsCharacters) {
  RecordImage r;
  r.champion[0] = "ABCDEFGHIJ";
  Bytes image = r.Image();
  image[0] = 200;   // keys
  image[17] = 11;   // champion 1: would run into champion 2's length byte
  image[39] = 255;  // champion 3
  Write("tarvo1.hgh", image);
  LoadRecord();
  EXPECT_EQ(G.KeyString, "7854");
  EXPECT_EQ(G.ChampionText1, "ABCDEFGHIJ");
  EXPECT_EQ(G.ChampionText3, "TARVO     ");
}

TEST_F(RecordFileTest, FileCopiedFromADosDiskIsRead) {
  RecordImage r;
  r.keys = "5678";
  Write("TARVO1.HGH", r.Image());
  LoadRecord();
  EXPECT_EQ(G.KeyString, "5678");
  SaveRecord();
  EXPECT_EQ(Read("tarvo1.hgh"), r.Image());
}

TEST_F(RecordFileTest, TheProgramsOwnFileWinsOverADosCopy) {
  RecordImage dos;
  dos.keys = "5678";
  RecordImage own;
  own.keys = "4321";
  Write("TARVO1.HGH", dos.Image());
  Write("tarvo1.hgh", own.Image());
  if (Names().size() < 2) GTEST_SKIP() << "file names ignore case here";
  LoadRecord();
  EXPECT_EQ(G.KeyString, "4321");
}

struct SaveFault {
  const char* name;
  FileOp op;
  int error;
};

void PrintTo(const SaveFault& c, std::ostream* os) { *os << c.name; }

class FailedSaveTest : public RecordFileTest, public ::testing::WithParamInterface<SaveFault> {};

TEST_P(FailedSaveTest, EndsWithTheErrorAndLeavesTheOldFileIntact) {
  RecordImage old;
  old.best[0] = 30;
  old.champion[0] = "OLDTIMER";
  Write("tarvo1.hgh", old.Image());
  LoadRecord();
  G.BestText1 = "31";
  machine_.files.FailNext(GetParam().op, GetParam().error);

  int code = -1;
  try {
    SaveRecord();
  } catch (const ProgramExit& exit) {
    code = exit.code;
  }
  std::string report;
  for (const std::string& line : host_.reports) report += line + '\n';

  EXPECT_EQ(code, GetParam().error);
  ASSERT_FALSE(host_.reports.empty());
  EXPECT_EQ(host_.reports.back(), "the records were not saved; tarvo1.hgh is as it was");
  EXPECT_NE(report.find("tarvo1.hgh"), std::string::npos) << report;
  EXPECT_NE(report.find(std::to_string(GetParam().error)), std::string::npos) << report;
  EXPECT_EQ(Read("tarvo1.hgh"), old.Image());
  EXPECT_EQ(Names(), std::vector<std::string>{"tarvo1.hgh"});
  // The mouse driver is reset before the program ends.
  EXPECT_NE(std::find(host_.trace.begin(), host_.trace.end(), "mouse-reset 0 0"),
            host_.trace.end());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailedSaveTest,
    ::testing::Values(SaveFault{"CreateDenied", FileOp::Create, kDosAccessDenied},
                      SaveFault{"WriteFails", FileOp::Write, kDosDiskWriteError},
                      SaveFault{"FlushFails", FileOp::Flush, kDosDiskWriteError},
                      SaveFault{"CloseFails", FileOp::Close, kDosDiskWriteError},
                      SaveFault{"RenameDenied", FileOp::Rename, kDosAccessDenied}),
    [](const auto& info) { return std::string(info.param.name); });

struct KeysCase {
  const char* name;
  const char* what;
  Bytes field;  // the length byte and the four characters
  std::string keys;
};

void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.what; }

class RecordKeysTest : public RecordFileTest, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(RecordKeysTest, KeysFieldGivesFourCharactersKeysTypeOrTheDefaultsWhole) {
  RecordImage r;
  r.best[0] = 20;
  Bytes image = r.Image();
  std::copy(GetParam().field.begin(), GetParam().field.end(), image.begin());
  Write("tarvo1.hgh", image);
  LoadRecord();
  EXPECT_EQ(G.KeyString, GetParam().keys);
  EXPECT_EQ(G.BestText1, "20") << "the other fields are read as ever";
  SaveRecord();
  const Bytes saved = Read("tarvo1.hgh");
  ASSERT_EQ(saved.size(), 56u);
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + 5), "\x04" + GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, RecordKeysTest,
    ::testing::Values(
        KeysCase{"Length0", "length 0", {0, '7', '8', '5', '4'}, "7854"},
        KeysCase{"Length3", "length 3", {3, '1', '2', '3', '4'}, "7854"},
        KeysCase{"Blank", "a blank, typed by the space bar", {4, '1', ' ', '3', '4'}, "1 34"},
        KeysCase{"SpaceForTopRight", "a blank as in 7 54", {4, '7', ' ', '5', '4'}, "7 54"},
        KeysCase{"ControlCharacter", "a control character", {4, '1', '2', 13, '4'}, "7854"},
        KeysCase{"ZeroByte", "a zero byte", {4, 0, '2', '3', '4'}, "7854"},
        KeysCase{"ByteAbove127", "a byte above 127", {4, '1', '2', '3', 0xE9}, "7854"},
        KeysCase{"OutsideTheAssignableSet",
                 "a key the key window does not take",
                 {4, '1', '2', '3', '!'},
                 "123!"},
        KeysCase{"ShiftedKeys", "shifted characters as in !854", {4, '!', '8', '5', '4'}, "!854"},
        KeysCase{"Delete127", "a byte no key types", {4, '1', '2', '3', 127}, "7854"},
        KeysCase{"LowerCase", "lower-case letters", {4, 'a', 'b', 'Q', '`'}, "ABQ`"},
        KeysCase{"EdgesOfTheSet", "the whole set's edges", {4, '\'', '9', '[', ']'}, "'9[]"},
        KeysCase{"LengthAbove4", "a length above 4", {9, 'Z', '0', ';', '='}, "Z0;="}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordKeysGame, AKeysFieldWithABlankPlaysWithTheSpaceBar) {
  toolkit::GamePlayer player([](const toolkit::Turn& t) {
    if (t.round > 3) return t.MissAt(0);
    std::string presses = t.All();
    for (std::size_t at; (at = presses.find("key 8")) != std::string::npos;) {
      presses.replace(at, 5, "key Space");  // the top right square's key
    }
    return presses;
  });
  player.Answer("Sequence [N]", {"key n"});
  toolkit::HeadlessRun run(toolkit::Playing(player), toolkit::Seeded(4));
  RecordImage kept;
  kept.keys = "7 54";
  kept.Write(run.directory());
  ASSERT_EQ(run.Run(), 0) << run.errors();
  ASSERT_EQ(player.turns().size(), 4u) << "the keys 7, Space, 5 and 4 play three rounds";
  EXPECT_EQ(player.turns().back().round, 4);
  RecordImage saved;
  ASSERT_TRUE(saved.Read(run.directory()));
  EXPECT_EQ(saved.keys, "7 54");
}

TEST(RecordKeysGame, DamagedKeysFieldPlaysWithTheDefaultKeys) {
  toolkit::GamePlayer player(
      [](const toolkit::Turn& t) { return t.round <= 3 ? t.All() : t.MissAt(0); });
  player.Answer("Sequence [N]", {"key n"});
  toolkit::HeadlessRun run(toolkit::Playing(player), toolkit::Seeded(4));
  RecordImage damaged;
  damaged.keys = "";
  damaged.best[0] = 12;
  damaged.Write(run.directory());
  ASSERT_EQ(run.Run(), 0) << run.errors();
  ASSERT_EQ(player.turns().size(), 4u) << "the keys 7 8 5 4 play three rounds, then a miss";
  EXPECT_EQ(player.turns().back().round, 4);
  RecordImage saved;
  ASSERT_TRUE(saved.Read(run.directory()));
  EXPECT_EQ(saved.keys, "7854") << "the damage is not saved back";
  EXPECT_EQ(saved.best[0], 12);
}

// The save leaves a planted link, the mode, a link to the records and a
// read-only file as a careful program would.
class SaveSafetyTest : public RecordFileTest {
 protected:
  SaveSafetyTest() { std::filesystem::create_directories(directory_ / "elsewhere"); }

  // Loads, changes the level-1 best to 31, saves; the exit code or -1.
  int LoadChangeSave() {
    LoadRecord();
    G.BestText1 = "31";
    int code = -1;
    try {
      SaveRecord();
    } catch (const ProgramExit& exit) {
      code = exit.code;
    }
    for (const std::string& line : host_.reports) report_ += line + '\n';
    return code;
  }
  static Bytes Changed(RecordImage r) {
    r.best[0] = 31;
    return r.Image();
  }
  mode_t Mode(const std::string& name) const {
    struct stat info {};
    return ::lstat((directory_ / name).c_str(), &info) == 0 ? info.st_mode : 0;
  }

  std::string report_;
};

TEST_F(SaveSafetyTest, LinkPlantedAsTheNewFileIsNeverFollowed) {
  Write("elsewhere/victim", {'k', 'e', 'e', 'p'});
  std::filesystem::create_symlink(directory_ / "elsewhere/victim", directory_ / "tarvo1.hgh.new");
  RecordImage old;
  Write("tarvo1.hgh", old.Image());
  EXPECT_EQ(LoadChangeSave(), -1) << report_;
  EXPECT_EQ(Read("elsewhere/victim"), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(Read("tarvo1.hgh"), Changed(old));
  EXPECT_TRUE(S_ISREG(Mode("tarvo1.hgh")));
  EXPECT_EQ(Names(), (std::vector<std::string>{"elsewhere", "tarvo1.hgh"}));
}

TEST_F(SaveSafetyTest, SymlinkedRecordIsWrittenThroughAndStaysALink) {
  RecordImage old;
  old.champion[0] = "LINKED";
  Write("elsewhere/records.hgh", old.Image());
  std::filesystem::create_symlink("elsewhere/records.hgh", directory_ / "tarvo1.hgh");
  EXPECT_EQ(LoadChangeSave(), -1) << report_;
  EXPECT_EQ(G.ChampionText1, "LINKED");
  EXPECT_EQ(Read("elsewhere/records.hgh"), Changed(old));
  EXPECT_TRUE(S_ISLNK(Mode("tarvo1.hgh")));
  EXPECT_EQ(std::filesystem::read_symlink(directory_ / "tarvo1.hgh"), "elsewhere/records.hgh");
  EXPECT_EQ(Names(), (std::vector<std::string>{"elsewhere", "tarvo1.hgh"}));
  EXPECT_TRUE(std::filesystem::is_regular_file(directory_ / "elsewhere/records.hgh"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_ / "elsewhere"), {}), 1);
}

class SaveModeTest : public SaveSafetyTest, public ::testing::WithParamInterface<mode_t> {};

TEST_P(SaveModeTest, TheOldFilesModeIsKept) {
  RecordImage old;
  Write("tarvo1.hgh", old.Image());
  ASSERT_EQ(::chmod((directory_ / "tarvo1.hgh").c_str(), GetParam()), 0);
  EXPECT_EQ(LoadChangeSave(), -1) << report_;
  EXPECT_EQ(Read("tarvo1.hgh"), Changed(old));
  EXPECT_EQ(Mode("tarvo1.hgh") & 07777, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modes, SaveModeTest, ::testing::Values(0600, 0640, 0666, 0604),
                         [](const auto& info) {
                           std::ostringstream name;
                           name << "Mode0" << std::oct << info.param;
                           return name.str();
                         });

TEST_F(SaveSafetyTest, TheOldFilesOwnerAndGroupAreKept) {
  RecordImage old;
  Write("tarvo1.hgh", old.Image());
  if (::chown((directory_ / "tarvo1.hgh").c_str(), 65534, 65534) != 0) {
    GTEST_SKIP() << "giving a file away takes root";
  }
  EXPECT_EQ(LoadChangeSave(), -1) << report_;
  struct stat info {};
  ASSERT_EQ(::stat((directory_ / "tarvo1.hgh").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(Read("tarvo1.hgh"), Changed(old));
}

TEST_F(SaveSafetyTest, ReadOnlyRecordIsRefusedWithError5AndLeftAlone) {
  RecordImage old;
  old.best[0] = 44;
  Write("tarvo1.hgh", old.Image());
  ASSERT_EQ(::chmod((directory_ / "tarvo1.hgh").c_str(), 0444), 0);
  EXPECT_EQ(LoadChangeSave(), kDosAccessDenied);
  EXPECT_NE(report_.find("tarvo1.hgh"), std::string::npos) << report_;
  EXPECT_NE(report_.find(" 5 "), std::string::npos) << report_;
  EXPECT_EQ(Read("tarvo1.hgh"), old.Image());
  EXPECT_EQ(Mode("tarvo1.hgh") & 07777, 0444u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"elsewhere", "tarvo1.hgh"}));
}

// Takes away the right to write in a directory: chmod for a player, and for
// root (who may write anywhere) a switch to the unprivileged user as well.
class NoWriteDirectory {
 public:
  explicit NoWriteDirectory(const std::filesystem::path& directory) : directory_(directory) {
    ::chmod(directory_.c_str(), 0555);
    if (::geteuid() == 0) switched_ = ::seteuid(65534) == 0;
  }
  ~NoWriteDirectory() {
    if (switched_) ::seteuid(0);
    ::chmod(directory_.c_str(), 0755);
  }
  NoWriteDirectory(const NoWriteDirectory&) = delete;
  NoWriteDirectory& operator=(const NoWriteDirectory&) = delete;

 private:
  std::filesystem::path directory_;
  bool switched_ = false;
};

TEST_F(SaveSafetyTest, WritableFileInADirectoryThatIsNotIsRewrittenInPlace) {
  RecordImage old;
  old.best[0] = 9;
  old.keys = "1234";
  Bytes image = old.Image();
  image.push_back('X');  // a longer file ends at 56 bytes after the save
  Write("tarvo1.hgh", image);
  ASSERT_EQ(::chmod((directory_ / "tarvo1.hgh").c_str(), 0666), 0);
  struct stat before {};
  ::stat((directory_ / "tarvo1.hgh").c_str(), &before);
  int code = 0;
  {
    NoWriteDirectory locked(directory_);
    ASSERT_LT(::open((directory_ / "probe").c_str(), O_WRONLY | O_CREAT, 0644), 0)
        << "the directory still takes new files";
    code = LoadChangeSave();
  }
  EXPECT_EQ(code, -1) << report_;
  EXPECT_EQ(G.KeyString, "1234");
  EXPECT_EQ(Read("tarvo1.hgh"), Changed(old));
  struct stat after {};
  ::stat((directory_ / "tarvo1.hgh").c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, rewritten";
  EXPECT_EQ(Names(), (std::vector<std::string>{"elsewhere", "tarvo1.hgh"}));
}

TEST_F(SaveSafetyTest, AFailedRewriteInPlaceSaysTheFileMayBeDamaged) {
  RecordImage old;
  Write("tarvo1.hgh", old.Image());
  ASSERT_EQ(::chmod((directory_ / "tarvo1.hgh").c_str(), 0666), 0);
  int code = 0;
  {
    NoWriteDirectory locked(directory_);
    LoadRecord();
    G.BestText1 = "31";
    machine_.files.FailNext(FileOp::Close, kDosDiskWriteError);  // after the write
    try {
      SaveRecord();
    } catch (const ProgramExit& exit) {
      code = exit.code;
    }
  }
  EXPECT_EQ(code, kDosDiskWriteError);
  ASSERT_FALSE(host_.reports.empty());
  EXPECT_EQ(host_.reports.back(), "the records were not saved; tarvo1.hgh may be damaged");
  EXPECT_EQ(Names(), (std::vector<std::string>{"elsewhere", "tarvo1.hgh"}));
}

TEST_F(SaveSafetyTest, FifoAsTheRecordIsNeitherReadNorReplaced) {
  ASSERT_EQ(::mkfifo((directory_ / "tarvo1.hgh").c_str(), 0644), 0);
  // A whole record waits in it: a program that opened it would take it.
  const int fifo = ::open((directory_ / "tarvo1.hgh").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  RecordImage waiting;
  waiting.keys = "1234";
  waiting.best[0] = 20;
  const Bytes image = waiting.Image();
  ASSERT_EQ(::write(fifo, image.data(), image.size()), 56);
  EXPECT_EQ(LoadChangeSave(), kDosAccessDenied);
  EXPECT_EQ(G.KeyString, "7854");
  EXPECT_EQ(G.BestValue2, 6) << "the defaults";
  EXPECT_NE(report_.find("tarvo1.hgh"), std::string::npos) << report_;
  EXPECT_TRUE(S_ISFIFO(Mode("tarvo1.hgh")));
  Bytes still(100);
  EXPECT_EQ(::read(fifo, still.data(), still.size()), 56);
  still.resize(56);
  EXPECT_EQ(still, image);
  ::close(fifo);
  EXPECT_EQ(Names(), (std::vector<std::string>{"elsewhere", "tarvo1.hgh"}));
}

// Another copy of the game saves between this run's load and its save; the
// save merges what the file then holds.
struct MergeCase {
  const char* name;
  int run_level;  // the level whose record this run takes (best, champion RUN), 0 for none
  int run_best;
  std::string run_keys;  // the run's keys at its save
  int other_level;       // the level whose record the other copy saved (champion OTHER)
  int other_best;
  std::string other_keys;
  int kept_best;  // at the level that both or either touched
  const char* kept_champion;
  std::string kept_keys;
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeTest : public RecordFileTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(MergeTest, TheFileKeepsWhatEachCopyWon) {
  const MergeCase& c = GetParam();
  Write("tarvo1.hgh", RecordImage{}.Image());
  LoadRecord();
  G.GamesAtLevel1 = 2;
  if (c.run_level != 0) {
    const LevelFields fields = ForLevel(c.run_level);
    fields.BestText = std::to_string(c.run_best);
    fields.HighScoreText = "9999";
    fields.ChampionText = "RUN";
  }
  G.KeyString = c.run_keys;
  RecordImage other;
  other.keys = c.other_keys;
  other.best[c.other_level - 1] = c.other_best;
  other.high[c.other_level - 1] = 1234;
  other.champion[c.other_level - 1] = "OTHER";
  other.games[0] = 5;
  Write("tarvo1.hgh", other.Image());

  SaveRecord();
  RecordImage saved;
  ASSERT_TRUE(saved.Read(directory_));
  const int level = c.run_level != 0 ? c.run_level : c.other_level;
  EXPECT_EQ(saved.best[level - 1], c.kept_best);
  EXPECT_EQ(saved.champion[level - 1], c.kept_champion);
  EXPECT_EQ(saved.high[level - 1], std::string(c.kept_champion) == "RUN" ? 9999u : 1234u);
  EXPECT_EQ(saved.keys, c.kept_keys);
  EXPECT_EQ(saved.games[0], 2) << "the games are the run's";
  // The other copy's record at a level this run left alone is kept.
  if (c.other_level != level) {
    EXPECT_EQ(saved.best[c.other_level - 1], c.other_best);
    EXPECT_EQ(saved.champion[c.other_level - 1], "OTHER");
  }
  // What the file holds is what the run now shows and plays against.
  for (int k = 1; k <= kLevelCount; ++k) {
    EXPECT_EQ(ForLevel(k).BestText, std::to_string(saved.best[k - 1])) << "level " << k;
    EXPECT_EQ(ForLevel(k).ChampionText, saved.champion[k - 1]) << "level " << k;
  }
  EXPECT_EQ(G.KeyString, c.run_keys) << "the keys the player plays with stay";
  EXPECT_EQ(Names(), std::vector<std::string>{"tarvo1.hgh"});
}

INSTANTIATE_TEST_SUITE_P(
    Copies, MergeTest,
    ::testing::Values(
        MergeCase{"OtherLevelsRecordKept", 1, 9, "7854", 2, 12, "7854", 9, "RUN", "7854"},
        MergeCase{"LongerFileRecordWins", 1, 9, "7854", 1, 10, "7854", 10, "OTHER", "7854"},
        MergeCase{"LongerRunRecordWins", 1, 11, "7854", 1, 10, "7854", 11, "RUN", "7854"},
        MergeCase{"TieKeepsTheFiles", 1, 10, "7854", 1, 10, "7854", 10, "OTHER", "7854"},
        MergeCase{"UntouchedLevelTakesTheFileEvenWhenShorter", 0, 0, "7854", 3, 2, "7854", 2,
                  "OTHER", "7854"},
        MergeCase{"UnchangedKeysTakeTheFiles", 0, 0, "7854", 2, 6, "1234", 6, "OTHER", "1234"},
        MergeCase{"ChangedKeysAreTheRuns", 0, 0, "J854", 2, 6, "1234", 6, "OTHER", "J854"}),
    [](const auto& info) { return std::string(info.param.name); });

// The keys are compared with the run's own at its last load or save: a change
// back is a change, and keys this run never changed are the file's.
TEST_F(RecordFileTest, KeysChangedBackAreSavedAndKeysNeverChangedAreTheFiles) {
  Write("tarvo1.hgh", RecordImage{}.Image());
  LoadRecord();
  G.KeyString = "V854";
  SaveRecordNow();
  RecordImage saved;
  ASSERT_TRUE(saved.Read(directory_));
  EXPECT_EQ(saved.keys, "V854");
  G.KeyString = "7854";
  SaveRecordNow();
  ASSERT_TRUE(saved.Read(directory_));
  EXPECT_EQ(saved.keys, "7854") << "the keys changed back";
  // Another copy sets its keys; this run, its keys unchanged since, saves again.
  RecordImage other;
  other.keys = "1234";
  Write("tarvo1.hgh", other.Image());
  SaveRecord();
  ASSERT_TRUE(saved.Read(directory_));
  EXPECT_EQ(saved.keys, "1234");
  EXPECT_EQ(G.KeyString, "7854");
  EXPECT_TRUE(host_.problems.empty()) << host_.problems.front();
}

TEST_F(RecordFileTest, AFailedSaveAtOnceIsToldAndTheGameGoesOn) {
  RecordImage old;
  Write("tarvo1.hgh", old.Image());
  LoadRecord();
  G.BestText1 = "31";
  machine_.files.FailNext(FileOp::Write, kDosDiskWriteError);
  SaveRecordNow();  // returns: the game goes on
  ASSERT_EQ(host_.problems.size(), 1u);
  const std::string& told = host_.problems[0];
  EXPECT_NE(told.find((std::filesystem::absolute(directory_) / "tarvo1.hgh").lexically_normal()),
            std::string::npos)
      << told;
  EXPECT_NE(told.find(std::strerror(ENOSPC)), std::string::npos) << told;
  EXPECT_NE(told.find("tarvo1.hgh is as it was"), std::string::npos) << told;
  EXPECT_TRUE(host_.reports.empty());
  EXPECT_EQ(Read("tarvo1.hgh"), old.Image());
  // The end's save tries again, and keeps it.
  SaveRecord();
  RecordImage saved;
  ASSERT_TRUE(saved.Read(directory_));
  EXPECT_EQ(saved.best[0], 31);
}

TEST(RecordFifoRun, StartUpReachesTheSoundQuestionAndTheFifoStays) {
  toolkit::HeadlessRun run;
  const std::filesystem::path fifo_path = run.directory() / "tarvo1.hgh";
  ASSERT_EQ(::mkfifo(fifo_path.c_str(), 0644), 0);
  const int fifo = ::open(fifo_path.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  const Bytes image = RecordImage{}.Image();
  ASSERT_EQ(::write(fifo, image.data(), image.size()), 56);
  EXPECT_EQ(run.Run(), kDosAccessDenied) << "the input ends there: the save refuses the FIFO";
  EXPECT_FALSE(toolkit::TextsAmong(run.trace(), {"Sound [Y/N] ?"}).empty());
  struct stat info {};
  EXPECT_EQ(::lstat(fifo_path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  Bytes still(100);
  EXPECT_EQ(::read(fifo, still.data(), still.size()), 56);
  ::close(fifo);
}

}  // namespace
}  // namespace tarvo
