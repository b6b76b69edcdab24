// The files' Windows side: a save is the old file or the new one, copies
// exclude one another under the lock, and no link or junction is followed.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/utf8_path.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRecord = 56;

class SaveWindowsTest : public ::testing::Test {
 protected:
  void Put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string Get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // A save of bytes as the game makes one; the IoResult at its end.
  int Save(Files& files, const std::string& bytes) {
    files.Lock("tarvo1.hgh");
    const Files::Handle file = files.Replace("tarvo1.hgh", kRecord);
    files.BlockWrite(file, bytes.data(), 1);
    files.Close(file);
    files.Unlock();
    return files.IoResult();
  }
  // A symbolic link at link to target; false where this system makes none
  // (Wine 8 says it made one and makes nothing).
  static bool Link(const fs::path& link, const fs::path& target) {
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
      return false;
    }
    const DWORD attributes = GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  }

  toolkit::FakeHost host_;
  toolkit::TempDir temp_{"tarvo-save"};
  fs::path dir_ = temp_.path();
  const std::string old_ = std::string(kRecord, 'o');
  const std::string new_ = std::string(kRecord, 'n');
};

TEST_F(SaveWindowsTest, TheOldFileStaysUntilTheCloseThenTheNewOneIsThereWhole) {
  Put(dir_ / "tarvo1.hgh", old_);
  Files files(host_, dir_);
  const Files::Handle file = files.Replace("tarvo1.hgh", kRecord);
  files.BlockWrite(file, new_.data(), 1);
  files.Flush(file);
  EXPECT_EQ(Get(dir_ / "tarvo1.hgh"), old_);
  files.Close(file);
  EXPECT_EQ(files.IoResult(), 0);
  EXPECT_EQ(Get(dir_ / "tarvo1.hgh"), new_);
  EXPECT_EQ(toolkit::DirectoryNames(dir_), std::vector<std::string>{"tarvo1.hgh"});
}

TEST_F(SaveWindowsTest, ASaveThatFailsOrIsDroppedLeavesTheOldFileAndNoTemporary) {
  for (const FileOp op : {FileOp::Write, FileOp::Flush, FileOp::Close, FileOp::Rename}) {
    Put(dir_ / "tarvo1.hgh", old_);
    Files files(host_, dir_);
    files.FailNext(op, kDosDiskWriteError);
    const Files::Handle file = files.Replace("tarvo1.hgh", kRecord);
    files.BlockWrite(file, new_.data(), 1);
    files.Flush(file);
    files.Close(file);
    EXPECT_EQ(files.IoResult(), kDosDiskWriteError) << static_cast<int>(op);
    // As the record file does after a failure: a close that the failure
    // skipped leaves the replacement open.
    files.Discard(file);
    EXPECT_EQ(Get(dir_ / "tarvo1.hgh"), old_) << static_cast<int>(op);
    EXPECT_EQ(toolkit::DirectoryNames(dir_), std::vector<std::string>{"tarvo1.hgh"});
  }
  Files files(host_, dir_);
  const Files::Handle file = files.Replace("tarvo1.hgh", kRecord);
  files.BlockWrite(file, new_.data(), 1);
  files.Discard(file);
  EXPECT_EQ(Get(dir_ / "tarvo1.hgh"), old_);
  EXPECT_EQ(toolkit::DirectoryNames(dir_), std::vector<std::string>{"tarvo1.hgh"});
}

TEST_F(SaveWindowsTest, TheLockKeepsAnotherCopyOutUntilItIsLetGo) {
  Files first(host_, dir_);
  Files second(host_, dir_);
  first.Lock("tarvo1.hgh");
  ASSERT_EQ(first.IoResult(), 0);
  second.Lock("tarvo1.hgh");  // waits its bound, then fails
  EXPECT_EQ(second.IoResult(), kDosAccessDenied);
  first.Unlock();
  second.Lock("tarvo1.hgh");
  EXPECT_EQ(second.IoResult(), 0);
  second.Unlock();
}

TEST_F(SaveWindowsTest, ALeftoverOfACopyThatIsGoneGoesAndOneARunningCopyHoldsStays) {
  Put(dir_ / "tarvo1.hgh.4242.new", "left by a copy that is gone");
  const fs::path held = dir_ / "tarvo1.hgh.4243.new";
  const HANDLE running = CreateFileW(held.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(running, INVALID_HANDLE_VALUE);
  Files files(host_, dir_);
  EXPECT_EQ(Save(files, new_), 0);
  EXPECT_FALSE(fs::exists(dir_ / "tarvo1.hgh.4242.new"));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_EQ(Get(dir_ / "tarvo1.hgh"), new_);
  CloseHandle(running);
}

TEST_F(SaveWindowsTest, ALinkInPlaceOfTheRecordsIsNeitherReadNorWrittenThrough) {
  Put(dir_ / "elsewhere.dat", old_);
  if (!Link(dir_ / "tarvo1.hgh", dir_ / "elsewhere.dat")) {
    GTEST_SKIP() << "no symbolic link can be made here";
  }
  Files files(host_, dir_);
  files.Reset("tarvo1.hgh", kRecord);
  EXPECT_EQ(files.IoResult(), kDosAccessDenied);
  EXPECT_FALSE(files.Contents("tarvo1.hgh", kRecord));
  EXPECT_EQ(files.IoResult(), kDosAccessDenied);
  EXPECT_EQ(Save(files, new_), kDosAccessDenied);
  EXPECT_EQ(Get(dir_ / "elsewhere.dat"), old_);
}

TEST_F(SaveWindowsTest, ALinkAtTheTemporaryNameGoesItselfAndIsNotWrittenThrough) {
  Put(dir_ / "victim.dat", old_);
  const fs::path planted = dir_ / ("tarvo1.hgh." + std::to_string(GetCurrentProcessId()) + ".new");
  if (!Link(planted, dir_ / "victim.dat")) GTEST_SKIP() << "no symbolic link can be made here";
  Files files(host_, dir_);
  EXPECT_EQ(Save(files, new_), 0);
  EXPECT_EQ(Get(dir_ / "victim.dat"), old_);
  EXPECT_EQ(Get(dir_ / "tarvo1.hgh"), new_);
  EXPECT_FALSE(fs::exists(fs::symlink_status(planted)));
}

// A directory junction (a mount point) at path leading to target.
bool Junction(const fs::path& path, const fs::path& target) {
  if (!CreateDirectoryW(path.c_str(), nullptr)) return false;
  const HANDLE folder =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + target.wstring();
  const std::wstring print = target.wstring();
  // The mount point's reparse data: tag, lengths, then both names, each ending in a NUL.
  const auto bytes_of = [](const std::wstring& s) { return static_cast<WORD>(s.size() * 2); };
  std::vector<BYTE> data(8 + 8 + bytes_of(substitute) + 2 + bytes_of(print) + 2, 0);
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  const WORD length = static_cast<WORD>(data.size() - 8);
  const WORD fields[4] = {0, bytes_of(substitute), static_cast<WORD>(bytes_of(substitute) + 2),
                          bytes_of(print)};
  std::memcpy(data.data(), &tag, 4);
  std::memcpy(data.data() + 4, &length, 2);
  std::memcpy(data.data() + 8, fields, 8);
  std::memcpy(data.data() + 16, substitute.data(), bytes_of(substitute));
  std::memcpy(data.data() + 16 + fields[2], print.data(), bytes_of(print));
  DWORD returned = 0;
  const bool made =
      DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()),
                      nullptr, 0, &returned, nullptr) != 0;
  CloseHandle(folder);
  return made;
}

TEST_F(SaveWindowsTest, AJunctionInPlaceOfTheRecordsIsNotFollowed) {
  fs::create_directory(dir_ / "target");
  Put(dir_ / "target" / "inside.dat", old_);
  if (!Junction(dir_ / "tarvo1.hgh", dir_ / "target")) {
    GTEST_SKIP() << "no junction can be made here";
  }
  Files files(host_, dir_);
  EXPECT_EQ(Save(files, new_), kDosAccessDenied);
  EXPECT_EQ(toolkit::DirectoryNames(dir_ / "target"), std::vector<std::string>{"inside.dat"});
  EXPECT_EQ(Get(dir_ / "target" / "inside.dat"), old_);
}

TEST_F(SaveWindowsTest, AReadOnlyRecordFileIsNotReplaced) {
  Put(dir_ / "tarvo1.hgh", old_);
  ASSERT_TRUE(SetFileAttributesW((dir_ / "tarvo1.hgh").c_str(), FILE_ATTRIBUTE_READONLY));
  Files files(host_, dir_);
  EXPECT_EQ(Save(files, new_), kDosAccessDenied);
  EXPECT_NE(files.LastFailure().find("read-only"), std::string::npos) << files.LastFailure();
  SetFileAttributesW((dir_ / "tarvo1.hgh").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(Get(dir_ / "tarvo1.hgh"), old_);
}

TEST_F(SaveWindowsTest, AFolderWithAUnicodeNameKeepsTheRecordsAndIsNamedInReports) {
  const std::string name = "T\u00e4rv\u00f6 \u263a \u8a18\u9332";
  const fs::path folder = dir_ / PathFromUtf8(name);
  ASSERT_TRUE(fs::create_directory(folder));
  Files files(host_, folder);
  EXPECT_EQ(Save(files, new_), 0);
  EXPECT_EQ(Get(folder / "tarvo1.hgh"), new_);
  files.Reset("missing.dat", 1);
  EXPECT_EQ(files.IoResult(), kDosFileNotFound);
  EXPECT_NE(files.LastFailure().find(name), std::string::npos) << files.LastFailure();
}

TEST_F(SaveWindowsTest, AFileOfThisRunsOwnIsRefusedToAnotherCopyUntilErased) {
  Files first(host_, dir_);
  Files second(host_, dir_);
  const Files::Handle mine = first.CreateOwn("temp.scr", 1);
  ASSERT_EQ(first.IoResult(), 0);
  first.BlockWrite(mine, "p", 1);
  first.Close(mine);
  second.CreateOwn("temp.scr", 1);
  EXPECT_EQ(second.IoResult(), kDosAccessDenied);
  EXPECT_NE(second.LastFailure().find("another running copy"), std::string::npos);
  first.Erase("temp.scr");
  EXPECT_EQ(first.IoResult(), 0);
  const Files::Handle theirs = second.CreateOwn("temp.scr", 1);
  EXPECT_EQ(second.IoResult(), 0);
  second.Close(theirs);
  second.Erase("temp.scr");
  EXPECT_EQ(second.IoResult(), 0);
  EXPECT_FALSE(fs::exists(dir_ / "temp.scr"));
}

}  // namespace
}  // namespace tarvo
