#include "shell/record_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/fake_host.h"
#include "platform/machine.h"
#include "shell/game_state.h"

namespace tarvo {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, std::size_t at, int v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

void PutName(Bytes& b, std::size_t at, const std::string& name) {
  b[at] = static_cast<std::uint8_t>(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) b[at + 1 + i] = static_cast<std::uint8_t>(name[i]);
}

struct Record {
  std::string keys = "7854";
  int best[3] = {7, 6, 6};
  int high[3] = {2800, 3150, 4200};
  std::string champion[3] = {"TARVO     ", "TARVO     ", "TARVO     "};
  int games[3] = {0, 0, 0};

  // The 56 bytes, laid out field by field.
  Bytes Image() const {
    Bytes b(56, 0);
    PutName(b, 0, keys);
    for (int k = 0; k < 3; ++k) {
      Put16(b, 5 + 2 * k, best[k]);
      Put16(b, 11 + 2 * k, high[k]);
      PutName(b, 17 + 11 * k, champion[k]);
      Put16(b, 50 + 2 * k, games[k]);
    }
    return b;
  }
};

MachineConfig InDirectory(const std::filesystem::path& directory) {
  MachineConfig config;
  config.directory = directory;
  return config;
}

class RecordFileTest : public ::testing::Test {
 protected:
  RecordFileTest()
      : directory_(MakeDirectory()), machine_(host_, InDirectory(directory_)), bind_(machine_) {
    ResetGameState();
  }
  ~RecordFileTest() override { std::filesystem::remove_all(directory_); }

  static std::filesystem::path MakeDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-record-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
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

  std::filesystem::path directory_;
  testing::FakeHost host_;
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
  // The layout is 5 bytes of keys, 6 of best sequences, 6 of high scores, 33 of champions and 6 of
  // games, 56 in all. Numbers are 16-bit words with the low byte first: 2800 is 0x0AF0 and is
  // stored as F0 0A. Texts have a length byte and then a fixed number of characters, so a field's
  // offset does not depend on its content.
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
  Record r;
  r.keys = "1234";
  r.best[0] = 20;
  Bytes image = r.Image();
  image.pop_back();  // 55 bytes
  Write("tarvo1.hgh", image);
  LoadRecord();
  ExpectDefaults();
}

struct ReadFault {
  FileOp op;
  int error;
};

class UnreadableRecordTest : public RecordFileTest,
                             public ::testing::WithParamInterface<ReadFault> {};

TEST_P(UnreadableRecordTest, AFileThatCannotBeReadGivesTheDefaultsSilently) {
  Record r;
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
                         ::testing::Values(ReadFault{FileOp::Open, kDosAccessDenied},
                                           ReadFault{FileOp::Read, kDosDiskReadError},
                                           ReadFault{FileOp::Close, kDosAccessDenied}));

TEST_F(RecordFileTest, LongFileIsReadFromItsFirst56Bytes) {
  Record r;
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
  Record r;
  r.keys = "Qa1-";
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
  EXPECT_EQ(G.KeyString, "Qa1-");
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
  Record expected;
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
  Record expected;
  expected.keys = "1234";
  expected.champion[0] = "ABCDEFGHIJ";
  EXPECT_EQ(Read("tarvo1.hgh"), expected.Image());
}

TEST_F(RecordFileTest, DamagedLengthBytesTakeAtMostTheFieldsCharacters) {
  Record r;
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
  Record r;
  r.keys = "5678";
  Write("TARVO1.HGH", r.Image());
  LoadRecord();
  EXPECT_EQ(G.KeyString, "5678");
  SaveRecord();
  EXPECT_EQ(Read("tarvo1.hgh"), r.Image());
}

TEST_F(RecordFileTest, TheProgramsOwnFileWinsOverADosCopy) {
  Record dos;
  dos.keys = "5678";
  Record own;
  own.keys = "4321";
  Write("TARVO1.HGH", dos.Image());
  Write("tarvo1.hgh", own.Image());
  if (Names().size() < 2) GTEST_SKIP() << "file names ignore case here";
  LoadRecord();
  EXPECT_EQ(G.KeyString, "4321");
}

struct SaveFault {
  FileOp op;
  int error;
};

class FailedSaveTest : public RecordFileTest, public ::testing::WithParamInterface<SaveFault> {};

TEST_P(FailedSaveTest, EndsWithTheErrorAndLeavesTheOldFileIntact) {
  Record old;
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

INSTANTIATE_TEST_SUITE_P(Steps, FailedSaveTest,
                         ::testing::Values(SaveFault{FileOp::Create, kDosAccessDenied},
                                           SaveFault{FileOp::Write, kDosDiskWriteError},
                                           SaveFault{FileOp::Flush, kDosDiskWriteError},
                                           SaveFault{FileOp::Close, kDosDiskWriteError},
                                           SaveFault{FileOp::Rename, kDosAccessDenied}));

}  // namespace
}  // namespace tarvo
