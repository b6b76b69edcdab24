/*
 * Checks a heap of fixed size that accounts for every byte. GetMem moves bytes from MaxAvail to
 * Used, and FreeMem moves them back if it is given the block's own size. A refused call reports
 * through the host and throws ProgramExit, which ExitCodeOf turns into a code and a text to
 * compare.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "support/fake_host.h"

namespace tarvo {
namespace {

// Runs what and gives the exit code it ended the program with, or -1, and
// what it reported through the host on its way out.
template <typename What>
int ExitCodeOf(toolkit::FakeHost& host, What what, std::string* report) {
  // Tests use one host for several calls, so older reports must go first; any count other than one
  // gives an empty text.
  host.reports.clear();
  int code = -1;
  try {
    what();
  } catch (const ProgramExit& exit) {
    code = exit.code;
  }
  *report = host.reports.size() == 1 ? host.reports[0] : "";
  return code;
}

TEST(MemoryTest, ExactlyWhatIsFreeCanBeHadAndOneByteMoreEndsTheProgram) {
  toolkit::FakeHost host;
  Memory memory(host, 64000 + 100);
  memory.GetMem(100);
  EXPECT_EQ(memory.MaxAvail(), 64000u);

  std::uint8_t* block = memory.GetMem(64000);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 64000);  // all of it is there to use
  EXPECT_EQ(memory.MaxAvail(), 0u);
  EXPECT_EQ(memory.Used(), 64100u);

  // One byte short: 64000 asked of 63999. The refused request takes nothing, so MaxAvail stays as
  // it was.
  Memory small(host, 63999);
  std::string report;
  EXPECT_EQ(ExitCodeOf(
                host, [&] { small.GetMem(64000); }, &report),
            203);
  EXPECT_NE(report.find("out of memory"), std::string::npos) << report;
  EXPECT_EQ(small.MaxAvail(), 63999u);
  EXPECT_EQ(ExitCodeOf(
                host, [&] { memory.GetMem(1); }, &report),
            203);
}

TEST(MemoryTest, ReleasingGivesBackEveryByte) {
  toolkit::FakeHost host;
  Memory memory(host, 100000);
  std::vector<std::uint8_t*> planes;
  for (int plane = 0; plane < 4; ++plane) planes.push_back(memory.GetMem(16000));
  std::uint8_t* picture = memory.GetMem(4567);
  // A block of size 0 costs no bytes, yet its pointer differs from the planes' and is released
  // like any other.
  std::uint8_t* empty = memory.GetMem(0);
  EXPECT_EQ(memory.MaxAvail(), 100000u - 4 * 16000 - 4567);
  for (std::uint8_t* plane : planes) EXPECT_NE(plane, empty);

  memory.FreeMem(planes[1], 16000);
  EXPECT_EQ(memory.MaxAvail(), 100000u - 3 * 16000 - 4567);
  memory.FreeMem(picture, 4567);
  memory.FreeMem(empty, 0);
  // Blocks go back in another order than they were taken, and the whole 100000 bytes can then be
  // had in one piece.
  for (int plane : {0, 2, 3}) memory.FreeMem(planes[static_cast<std::size_t>(plane)], 16000);
  EXPECT_EQ(memory.MaxAvail(), 100000u);
  EXPECT_EQ(memory.Used(), 0u);
  EXPECT_NE(memory.GetMem(100000), nullptr);
}

TEST(MemoryTest, ReleaseOfAnotherSizeOrTwiceEndsTheProgram) {
  toolkit::FakeHost host;
  Memory memory(host, 1000);
  std::uint8_t* block = memory.GetMem(500);
  std::string report;
  EXPECT_EQ(ExitCodeOf(
                host, [&] { memory.FreeMem(block, 499); }, &report),
            204);
  EXPECT_NE(report.find("invalid pointer operation"), std::string::npos) << report;
  // A refused release changes nothing: the block still counts as 500 bytes, and the release with
  // the right size below works. The second release of it must not push MaxAvail above 1000.
  EXPECT_EQ(memory.Used(), 500u);
  memory.FreeMem(block, 500);
  EXPECT_EQ(ExitCodeOf(
                host, [&] { memory.FreeMem(block, 500); }, &report),
            204);
  EXPECT_EQ(memory.MaxAvail(), 1000u);
}

}  // namespace
}  // namespace tarvo
