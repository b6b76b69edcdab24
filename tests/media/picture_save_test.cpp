#include "media/picture_save.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "state/game_state.h"
#include "support/fake_host.h"
#include "support/picture_region.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using Bytes = std::vector<std::uint8_t>;

class PictureSaveTest : public ::testing::Test {
 protected:
  explicit PictureSaveTest(std::size_t heap = 1 << 20)
      : machine_(host_, Config(heap, directory_.path())), bind_(machine_) {
    ResetGameState();
    int driver = kEgaDriver, mode = 0;
    display().InitGraph(driver, mode, "");
  }

  static MachineConfig Config(std::size_t heap, const std::filesystem::path& directory) {
    MachineConfig config;
    config.heap_bytes = heap;
    config.directory = directory;
    return config;
  }
  Display& display() { return machine_.display; }
  Bytes Page() const {
    const std::uint8_t* p = machine_.display.PagePixels(0);
    return Bytes(p, p + 640 * 200);
  }
  Bytes FileBytes(const std::string& name) const {
    std::ifstream in(directory_ / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void WriteFile(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(directory_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  toolkit::TempDir directory_{"tarvo-planes"};
  toolkit::FakeHost host_;
  Machine machine_;
  BindMachine bind_;
};

TEST_F(PictureSaveTest, MemoryGivesBackEveryPixelInAllSixteenColours) {
  toolkit::DrawAllColours(display());
  const Bytes before = Page();
  PlaneBufferSet buffers{};
  ASSERT_TRUE(AllocatePlaneBuffers(buffers));
  EXPECT_EQ(machine_.memory.Used(), 64000u);
  SavePlanesToMemory(buffers);
  toolkit::DrawAllColours(display(), 5);
  ASSERT_NE(Page(), before);
  LoadPlanesFromMemory(buffers);
  EXPECT_EQ(Page(), before);
  ReleasePlaneBuffers(buffers);
  EXPECT_EQ(machine_.memory.Used(), 0u);
}

TEST_F(PictureSaveTest, FileGivesBackEveryPixelAndHoldsExactly64000Bytes) {
  toolkit::DrawAllColours(display());
  const Bytes before = Page();
  ASSERT_EQ(SavePlanesToFile("temp.scr"), 0);
  EXPECT_EQ(FileBytes("temp.scr").size(), 64000u);
  display().ClearDevice();
  ASSERT_EQ(LoadPlanesFromFile("temp.scr"), 0);
  EXPECT_EQ(Page(), before);
  EXPECT_EQ(machine_.files.IoResult(), 0) << "no error left pending";
}

TEST_F(PictureSaveTest, OneColourNinePixelLightsBitSevenOfPlanesZeroAndThree) {
  display().PutPixel(0, 0, 9);
  ASSERT_EQ(SavePlanesToFile("temp.scr"), 0);
  const Bytes file = FileBytes("temp.scr");
  ASSERT_EQ(file.size(), 64000u);
  for (std::size_t i = 0; i < file.size(); ++i) {
    const std::uint8_t expected = i == 0 || i == 48000 ? 0x80 : 0;
    ASSERT_EQ(file[i], expected) << "offset " << i;
  }
}

TEST_F(PictureSaveTest, PlanesAreRowsOf80BytesWithTheLeftmostPixelInBitSeven) {
  display().PutPixel(639, 199, 6);  // colour bits 1 and 2: planes 1 and 2, last byte, bit 0
  display().PutPixel(9, 1, 1);      // plane 0, byte 80 + 1, bit 6
  ASSERT_EQ(SavePlanesToFile("temp.scr"), 0);
  const Bytes file = FileBytes("temp.scr");
  ASSERT_EQ(file.size(), 64000u);
  EXPECT_EQ(file[16000 + 15999], 0x01);
  EXPECT_EQ(file[32000 + 15999], 0x01);
  EXPECT_EQ(file[15999], 0);
  EXPECT_EQ(file[48000 + 15999], 0);
  EXPECT_EQ(file[81], 0x40);
}

TEST_F(PictureSaveTest, MissingFileGives2AndChangesNothing) {
  toolkit::DrawAllColours(display());
  const Bytes before = Page();
  EXPECT_EQ(LoadPlanesFromFile("temp.scr"), kDosFileNotFound);
  EXPECT_EQ(Page(), before);
  EXPECT_EQ(machine_.files.IoResult(), 0);
}

TEST_F(PictureSaveTest, ShortFileGives100WithThePlanesBeforeItsEndOnTheScreen) {
  toolkit::DrawAllColours(display());
  const Bytes saved = Page();
  ASSERT_EQ(SavePlanesToFile("temp.scr"), 0);
  Bytes file = FileBytes("temp.scr");
  file.resize(20000);  // plane 0 whole, a quarter of plane 1
  WriteFile("temp.scr", file);
  display().ClearDevice();
  EXPECT_EQ(LoadPlanesFromFile("temp.scr"), kDosDiskReadError);
  const Bytes now = Page();
  for (std::size_t i = 0; i < now.size(); ++i) {
    ASSERT_EQ(now[i] & 1, saved[i] & 1) << "plane 0 at pixel " << i;
    ASSERT_EQ(now[i] & 12, 0) << "planes 2 and 3 were never read, pixel " << i;
  }
  EXPECT_EQ(machine_.files.IoResult(), 0) << "the error was taken, not left pending";
}

TEST_F(PictureSaveTest, EmptyNameCountsAsAnExistingFile) {
  EXPECT_TRUE(PlaneFileExists(""));
  EXPECT_FALSE(PlaneFileExists("temp.scr"));
  WriteFile("temp.scr", {});
  EXPECT_TRUE(PlaneFileExists("temp.scr"));
  EXPECT_EQ(machine_.files.IoResult(), 0);
}

TEST_F(PictureSaveTest, ASecondReleaseFindsTheBuffersEmpty) {
  PlaneBufferSet buffers{};
  ASSERT_TRUE(AllocatePlaneBuffers(buffers));
  ReleasePlaneBuffers(buffers);
  ReleasePlaneBuffers(buffers);
  for (std::uint8_t* buffer : buffers) EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(machine_.memory.Used(), 0u);
}

// The file operations stop at the first failing step and give its I/O result.
struct FileFault {
  const char* name;
  const char* file;
  bool load;
  bool file_there;  // saved before the load
  FileOp op;
  int injected;  // 0: none, the name alone fails
  int expected;
};

void PrintTo(const FileFault& c, std::ostream* os) { *os << c.name; }

class FileFaultTest : public PictureSaveTest, public ::testing::WithParamInterface<FileFault> {};

TEST_P(FileFaultTest, GivesTheResultOfTheStepThatFailed) {
  const FileFault& c = GetParam();
  toolkit::DrawAllColours(display());
  if (c.file_there) {
    ASSERT_EQ(SavePlanesToFile(c.file), 0);
  }
  const Bytes before = Page();
  if (c.injected != 0) machine_.files.FailNext(c.op, c.injected);
  EXPECT_EQ(c.load ? LoadPlanesFromFile(c.file) : SavePlanesToFile(c.file), c.expected);
  EXPECT_EQ(Page(), before);
  EXPECT_EQ(machine_.files.IoResult(), 0) << "no error left pending";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FileFaultTest,
    ::testing::Values(
        FileFault{"SaveIntoMissingFolder", "nowhere/temp.scr", false, false, FileOp::Create, 0, 3},
        FileFault{"SaveDenied", "temp.scr", false, false, FileOp::Create, kDosAccessDenied, 5},
        FileFault{"SaveDiskFull", "temp.scr", false, false, FileOp::Write, kDosDiskWriteError, 101},
        FileFault{"LoadFromMissingFolder", "nowhere/temp.scr", true, false, FileOp::Open, 0, 2},
        FileFault{"LoadReadFault", "temp.scr", true, true, FileOp::Read, 30, 30}),
    [](const ::testing::TestParamInfo<FileFault>& info) { return info.param.name; });

class HeapTest : public PictureSaveTest, public ::testing::WithParamInterface<std::size_t> {
 protected:
  HeapTest() : PictureSaveTest(GetParam()) {}
};

TEST_P(HeapTest, FourPlanesNeed64000FreeBytes) {
  PlaneBufferSet buffers{};
  const bool enough = GetParam() >= 64000;
  EXPECT_EQ(AllocatePlaneBuffers(buffers), enough);
  for (std::uint8_t* buffer : buffers) EXPECT_EQ(buffer == nullptr, !enough);
  EXPECT_EQ(machine_.memory.Used(), enough ? 64000u : 0u);
  ReleasePlaneBuffers(buffers);
  EXPECT_EQ(machine_.memory.Used(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Budgets, HeapTest, ::testing::Values(63999, 64000, 64001),
                         [](const auto& info) { return "Heap" + std::to_string(info.param); });

}  // namespace
}  // namespace tarvo
