#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// The test library builds a new fixture for each test, so files and host reports do not carry over
// from one to the next.
class FilesTest : public ::testing::Test {
 protected:
  // Replaces what the file held. The unnamed stream is destroyed at the end of the statement,
  // which flushes and closes it, so the bytes can be read by the time this returns.
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  // A file that cannot be opened gives an empty string, so comparing with "" does not prove that
  // the file exists.
  std::string Get(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  toolkit::FakeHost host_;
  toolkit::TempDir temp_{"tarvo-files"};
  // Members are initialised in the order they are declared, so this must stay below temp_, whose
  // path it copies.
  fs::path dir_ = temp_.path();
};

TEST_F(FilesTest, PendingErrorBlocksLaterOperationsUntilRead) {
  Files files(host_, dir_);
  files.Reset("missing.dat", 1);
  // Not carried out while the open's failure is pending.
  files.Rewrite("new.dat", 1);
  files.Erase("missing.dat");
  EXPECT_FALSE(fs::exists(dir_ / "new.dat"));
  EXPECT_EQ(files.IoResult(), kDosFileNotFound);
  EXPECT_EQ(files.IoResult(), 0);  // reading cleared it

  // Records are 4 bytes here, so the count of 1 in the writes below stands for four characters.
  const Files::Handle file = files.Rewrite("new.dat", 4);
  EXPECT_EQ(files.IoResult(), 0);
  EXPECT_TRUE(fs::exists(dir_ / "new.dat"));
  files.FailNext(FileOp::Write, kDosDiskWriteError);
  EXPECT_EQ(files.BlockWrite(file, "abcd", 1), 0u);
  files.Close(file);  // skipped: the write's failure is pending
  EXPECT_EQ(files.IoResult(), kDosDiskWriteError);
  // This write works only because the skipped Close left the handle open. The final contents show
  // that the failed write put nothing in front of it.
  EXPECT_EQ(files.BlockWrite(file, "wxyz", 1), 1u);
  files.Close(file);
  EXPECT_EQ(files.IoResult(), 0);
  EXPECT_EQ(Get("new.dat"), "wxyz");
}

// With records of 56 bytes, a file of 55 holds no whole record: the count is 0 and the result is a
// read error, yet the 55 bytes are in the buffer. At 57 one record is read and the odd byte is
// left alone without an error.
TEST_F(FilesTest, ShortReadGivesTheBytesThereAndResult100) {
  struct Case {
    std::size_t file_bytes;
    std::size_t records_read;
    int result;
  };
  for (const Case c : {Case{55, 0, kDosDiskReadError}, Case{56, 1, 0}, Case{57, 1, 0},
                       Case{0, 0, kDosDiskReadError}}) {
    std::string bytes;
    // The letters run from A to Z and start again, so bytes that land in the wrong place show up
    // in the comparison.
    for (std::size_t i = 0; i < c.file_bytes; ++i) bytes += static_cast<char>('A' + i % 26);
    Put("tarvo1.hgh", bytes);
    Files files(host_, dir_);
    const Files::Handle file = files.Reset("tarvo1.hgh", 56);
    ASSERT_EQ(files.IoResult(), 0);
    std::vector<char> record(56, '.');
    EXPECT_EQ(files.BlockRead(file, record.data(), 1), c.records_read) << c.file_bytes;
    EXPECT_EQ(files.IoResult(), c.result) << c.file_bytes;
    const std::size_t there = std::min<std::size_t>(c.file_bytes, 56);
    EXPECT_EQ(std::string(record.data(), there), bytes.substr(0, there)) << c.file_bytes;
    files.Close(file);
    EXPECT_EQ(files.IoResult(), 0);
  }
}

TEST_F(FilesTest, CreateWriteEraseAndRenameOverAnExistingFile) {
  Put("old.dat", "old contents");
  Put("new.dat", "stale");
  Files files(host_, dir_);
  // Records are 2 bytes, so the ten digits below are written as 5 records.
  const Files::Handle file = files.Rewrite("new.dat", 2);  // empties it
  EXPECT_EQ(files.BlockWrite(file, "0123456789", 5), 5u);
  files.Flush(file);
  files.Close(file);
  EXPECT_EQ(files.IoResult(), 0);
  EXPECT_EQ(Get("new.dat"), "0123456789");

  // The target exists already and is replaced; its earlier contents must not survive.
  files.Rename("new.dat", "old.dat");
  EXPECT_EQ(files.IoResult(), 0);
  EXPECT_FALSE(files.Exists("new.dat"));
  EXPECT_EQ(Get("old.dat"), "0123456789");

  EXPECT_TRUE(files.Exists("old.dat"));
  EXPECT_FALSE(files.Exists("OLD.DAT"));  // names are taken as given
  files.Erase("old.dat");
  EXPECT_EQ(files.IoResult(), 0);
  EXPECT_FALSE(fs::exists(dir_ / "old.dat"));
}

TEST_F(FilesTest, SystemFailuresGiveTheirDosNumbers) {
  Put("plain.dat", "x");
  fs::create_directories(dir_ / "folder");
  struct Case {
    const char* what;
    std::function<void(Files&)> act;
    int result;
  };
  // Each case gets its own Files object, so a failure in one cannot block the next. A missing
  // directory and a plain file used as a directory both give kDosPathNotFound, while only the last
  // name missing gives kDosFileNotFound.
  const std::vector<Case> cases = {
      {"open a missing file", [](Files& f) { f.Reset("none.dat", 1); }, kDosFileNotFound},
      {"open in a missing directory", [](Files& f) { f.Reset("nodir/none.dat", 1); },
       kDosPathNotFound},
      {"create under a file", [](Files& f) { f.Rewrite("plain.dat/x", 1); }, kDosPathNotFound},
      {"open a directory", [](Files& f) { f.Reset("folder", 1); }, kDosAccessDenied},
      {"erase a missing file", [](Files& f) { f.Erase("none.dat"); }, kDosFileNotFound},
      {"rename a missing file", [](Files& f) { f.Rename("none.dat", "other.dat"); },
       kDosFileNotFound},
      {"write to a file open for reading",
       [](Files& f) {
         // Reset opens for reading, so the open succeeds and it is the write that is refused. The
         // check after the loop shows that the file kept its "x".
         const auto file = f.Reset("plain.dat", 1);
         f.BlockWrite(file, "y", 1);
       },
       kDosAccessDenied},
      {"read a file never opened",
       [](Files& f) {
         // This Files object has opened nothing, so 99 cannot be one of its handles.
         char c;
         f.BlockRead(99, &c, 1);
       },
       103},
  };
  for (const Case& c : cases) {
    Files files(host_, dir_);
    c.act(files);
    EXPECT_EQ(files.IoResult(), c.result) << c.what;
  }
  EXPECT_EQ(Get("plain.dat"), "x");
}

TEST(FilesDiskFullTest, WriteToAFullDiskGives101) {
  // The system's always-full device.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  toolkit::FakeHost host;
  Files files(host, "/dev");
  // The device exists already, so creating it succeeds and the failure comes at the first write.
  const Files::Handle file = files.Rewrite("full", 1);
  ASSERT_EQ(files.IoResult(), 0);
  // The failure has to show at the write itself. If the bytes were kept back until the close, this
  // would return 3 and the error would come too late for the caller.
  EXPECT_EQ(files.BlockWrite(file, "abc", 3), 0u);
  EXPECT_EQ(files.IoResult(), kDosDiskWriteError);
  files.Close(file);
  EXPECT_EQ(files.IoResult(), 0);
}

TEST_F(FilesTest, WithCheckingOnAFailureEndsTheProgramWithItsNumber) {
  Files files(host_, dir_);
  files.SetChecking(true);
  try {
    files.Reset("tarvo1.hgh", 56);
    // Without this the test would pass the try block quietly when nothing is thrown.
    ADD_FAILURE() << "the program went on";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.code, kDosFileNotFound);
  }
  ASSERT_EQ(host_.reports.size(), 1u);
  const std::string& report = host_.reports[0];
  EXPECT_NE(report.find("open"), std::string::npos) << report;
  EXPECT_NE(report.find("tarvo1.hgh"), std::string::npos) << report;
  // The spaces keep the 2 from matching a digit inside a longer number.
  EXPECT_NE(report.find(" 2 "), std::string::npos) << report;
  EXPECT_NE(report.find(std::strerror(ENOENT)), std::string::npos) << report;
}

TEST_F(FilesTest, InjectedFailureHitsOnlyTheNextOperationOfItsKind) {
  Files files(host_, dir_);
  // Set before the file is created, to show that the failure waits for a write and passes over the
  // Rewrite.
  files.FailNext(FileOp::Write, kDosDiskWriteError);
  const Files::Handle file = files.Rewrite("tarvo1.hgh.new", 56);
  EXPECT_EQ(files.IoResult(), 0);  // a create is not a write
  const std::vector<char> record(56, 'r');
  EXPECT_EQ(files.BlockWrite(file, record.data(), 1), 0u);
  EXPECT_EQ(files.IoResult(), kDosDiskWriteError);
  EXPECT_EQ(Get("tarvo1.hgh.new"), "");  // nothing reached the disk
  // The same call now succeeds, so an injected failure is used up by one operation.
  EXPECT_EQ(files.BlockWrite(file, record.data(), 1), 1u);
  EXPECT_EQ(files.IoResult(), 0);

  // With checking on it ends the program, naming the file.
  files.SetChecking(true);
  files.FailNext(FileOp::Close, kDosAccessDenied);
  try {
    files.Close(file);
    ADD_FAILURE() << "the program went on";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.code, kDosAccessDenied);
  }
  ASSERT_EQ(host_.reports.size(), 1u);
  const std::string& report = host_.reports[0];
  EXPECT_NE(report.find("close tarvo1.hgh.new"), std::string::npos) << report;
  // The record is complete although the close failed, because BlockWrite had already delivered it.
  EXPECT_EQ(Get("tarvo1.hgh.new"), std::string(record.begin(), record.end()));
}

// Every copy of the program takes the lock on the record's directory around
// its save; another copy's attempt waits until it is let go.
TEST_F(FilesTest, TheLockIsHeldFromLockToUnlock) {
  Files files(host_, dir_);
  // A flock lock belongs to the open file description, so this separate open conflicts with the
  // one Files holds even though both are in the same process.
  const int other = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  files.Lock("tarvo1.hgh");
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK; without it the test would wait
  // forever for itself.
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  files.Unlock();
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
  // The lock is taken on the directory, so no lock file may appear in it.
  EXPECT_EQ(toolkit::DirectoryNames(dir_), std::vector<std::string>{}) << "nothing made for it";
}

// A lock that something other than a save holds (anyone who may read the
// directory can take one) is waited for only so long: the save then fails.
TEST_F(FilesTest, ALockHeldByAnotherProgramFailsTheSaveWithError5) {
  Put("tarvo1.hgh", "old");
  const int other = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_SH), 0);
  Files files(host_, dir_);
  files.Lock("tarvo1.hgh");
  EXPECT_EQ(files.IoResult(), kDosAccessDenied);
  EXPECT_NE(files.LastFailure().find("held the records' lock"), std::string::npos)
      << files.LastFailure();
  ::close(other);
  files.Lock("tarvo1.hgh");
  EXPECT_EQ(files.IoResult(), 0) << "taken once it is let go";
  files.Unlock();
  EXPECT_EQ(Get("tarvo1.hgh"), "old");
}

// A directory its players may write but not read cannot be locked: a lock
// file beside the record takes its place, and keeps its inode while the
// record file's changes with every save.
TEST_F(FilesTest, AnUnreadableDirectoryIsLockedThroughALockFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "a directory root cannot read takes another user";
  Put("tarvo1.hgh", "old");
  ASSERT_EQ(::chown((dir_ / "tarvo1.hgh").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0333), 0);
  ASSERT_EQ(::seteuid(65534), 0);
  Files first(host_, dir_);
  first.Lock("tarvo1.hgh");
  const int locked = first.IoResult();
  const Files::Handle file = first.Replace("tarvo1.hgh", 3);
  first.BlockWrite(file, "new", 1);
  first.Close(file);
  const int saved = first.IoResult();
  // A second copy, after the rename, while the first still holds the lock.
  Files second(host_, dir_);
  second.Lock("tarvo1.hgh");
  const int while_held = second.IoResult();
  first.Unlock();
  second.Lock("tarvo1.hgh");
  const int after = second.IoResult();
  second.Unlock();
  ASSERT_EQ(::seteuid(0), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  EXPECT_EQ(locked, 0);
  EXPECT_EQ(saved, 0) << first.LastFailure();
  EXPECT_EQ(while_held, kDosAccessDenied) << "two copies held the lock at once";
  EXPECT_EQ(after, 0);
  EXPECT_EQ(Get("tarvo1.hgh"), "new");
  EXPECT_EQ(toolkit::DirectoryNames(dir_),
            (std::vector<std::string>{"tarvo1.hgh", "tarvo1.hgh.lock"}));
}

// What a copy killed during its save left in a directory that cannot be
// listed is found all the same, and removed by the next save.
TEST_F(FilesTest, AKilledCopysTemporaryInAnUnlistedDirectoryGoesAtTheNextSave) {
  if (::geteuid() != 0) GTEST_SKIP() << "a directory root cannot read takes another user";
  Put("tarvo1.hgh", "old");
  ASSERT_EQ(::chown((dir_ / "tarvo1.hgh").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0333), 0);
  ASSERT_EQ(::seteuid(65534), 0);
  {
    // Its descriptors closed as a kill closes them, its temporary left.
    Files killed(host_, dir_);
    killed.Lock("tarvo1.hgh");
    killed.BlockWrite(killed.Replace("tarvo1.hgh", 3), "mid", 1);
  }
  Files next(host_, dir_);
  next.Lock("tarvo1.hgh");
  const Files::Handle file = next.Replace("tarvo1.hgh", 3);
  next.BlockWrite(file, "new", 1);
  next.Close(file);
  const int saved = next.IoResult();
  next.Unlock();
  ASSERT_EQ(::seteuid(0), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  EXPECT_EQ(saved, 0) << next.LastFailure();
  EXPECT_EQ(Get("tarvo1.hgh"), "new");
  EXPECT_EQ(toolkit::DirectoryNames(dir_),
            (std::vector<std::string>{"tarvo1.hgh", "tarvo1.hgh.lock"}));
}

// A copy's temporary file has its own name, held locked while it lives; what
// a copy that is gone left is removed, what a live one holds is not.
TEST_F(FilesTest, EachCopyWritesItsOwnTemporaryAndLeftoversOfDeadOnesGo) {
  // Names with no number or with the number of a dead copy are cleared away. 4243 stays because it
  // is locked below, and x stays because it is not a number.
  Put("tarvo1.hgh", "old");
  Put("tarvo1.hgh.new", "an older version's");
  Put("tarvo1.hgh.4242.new", "a dead copy's");
  Put("tarvo1.hgh.4243.new", "a live copy's");
  Put("tarvo1.hgh.x.new", "not a temporary");
  const int live = ::open((dir_ / "tarvo1.hgh.4243.new").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  Files files(host_, dir_);
  const Files::Handle file = files.Replace("tarvo1.hgh", 3);
  ASSERT_EQ(files.IoResult(), 0);
  // The process number in the name is what keeps two running copies from sharing a temporary file.
  const std::string own = "tarvo1.hgh." + std::to_string(::getpid()) + ".new";
  // In the order DirectoryNames gives, wherever this run's number sorts.
  std::vector<std::string> during{"tarvo1.hgh", own, "tarvo1.hgh.4243.new", "tarvo1.hgh.x.new"};
  std::sort(during.begin(), during.end());
  EXPECT_EQ(toolkit::DirectoryNames(dir_), during);
  files.BlockWrite(file, "new", 1);
  files.Close(file);
  EXPECT_EQ(files.IoResult(), 0);
  EXPECT_EQ(Get("tarvo1.hgh"), "new");
  // After the close the temporary name is gone, since its file has taken the place of the target.
  EXPECT_EQ(toolkit::DirectoryNames(dir_),
            (std::vector<std::string>{"tarvo1.hgh", "tarvo1.hgh.4243.new", "tarvo1.hgh.x.new"}));
  ::close(live);
}

// In a sticky directory only a file's owner may replace it; another player
// who may write it has it rewritten where it stands.
TEST_F(FilesTest, ARenameRefusedInAStickyDirectoryRewritesTheFileInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "two players' files in one directory take root to set up";
  ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
  Put("tarvo1.hgh", "old record");
  const fs::path record = dir_ / "tarvo1.hgh";
  ASSERT_EQ(::chown(record.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(record.c_str(), 0666), 0);
  struct stat before {};
  ASSERT_EQ(::stat(record.c_str(), &before), 0);
  // The group has to change first: once the effective user is no longer root, the process may not
  // pick another group.
  ASSERT_EQ(::setegid(65533), 0);
  ASSERT_EQ(::seteuid(65533), 0);
  Files files(host_, dir_);
  const Files::Handle file = files.Replace("tarvo1.hgh", 3);
  // Results are kept in variables and checked after root is restored, because a failed ASSERT here
  // would return and leave the process running as the other user.
  const int created = files.IoResult();
  files.BlockWrite(file, "new", 1);
  files.Close(file);
  const int closed = files.IoResult();
  const std::string failure = files.LastFailure();
  ASSERT_EQ(::seteuid(0), 0);
  ASSERT_EQ(::setegid(0), 0);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(closed, 0) << failure;
  EXPECT_EQ(Get("tarvo1.hgh"), "new");
  struct stat after {};
  ASSERT_EQ(::stat(record.c_str(), &after), 0);
  // The same inode and owner prove that the bytes went into the existing file; a rename would have
  // brought in a new one.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, 65534u);
  EXPECT_EQ(toolkit::DirectoryNames(dir_), std::vector<std::string>{"tarvo1.hgh"});
}

// A file of the run's own (the boss screen's picture): made new, held until
// erased, and read back only while the name is still that file.
TEST_F(FilesTest, AnOwnFileReplacesALeftoverButNoFileThatAnotherCopyHolds) {
  Put("own.scr", "left by a killed run");
  Put("records", "keep");
  fs::create_hard_link(dir_ / "records", dir_ / "linked.scr");
  Files files(host_, dir_);
  for (const std::string name : {"own.scr", "linked.scr"}) {
    const Files::Handle file = files.CreateOwn(name, 1);
    ASSERT_EQ(files.IoResult(), 0) << name;
    files.BlockWrite(file, "new", 3);
    files.Close(file);
    ASSERT_EQ(files.IoResult(), 0) << name;
    EXPECT_EQ(Get(name), "new");
    EXPECT_TRUE(files.Holds(name));
  }
  EXPECT_EQ(Get("records"), "keep") << "a hard link's other name is not written through";
  EXPECT_EQ(fs::status(dir_ / "own.scr").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // Another copy finds the name held and leaves it.
  Files other(host_, dir_);
  other.CreateOwn("own.scr", 1);
  EXPECT_EQ(other.IoResult(), kDosAccessDenied);
  EXPECT_EQ(Get("own.scr"), "new");

  files.Erase("own.scr");
  EXPECT_EQ(files.IoResult(), 0);
  EXPECT_FALSE(fs::exists(dir_ / "own.scr"));
  EXPECT_FALSE(files.Holds("own.scr"));
}

TEST_F(FilesTest, AnOwnFilesNameThatHoldsAnotherFileIsNeitherReadNorErased) {
  Files files(host_, dir_);
  const Files::Handle file = files.CreateOwn("own.scr", 1);
  files.Close(file);
  ASSERT_EQ(files.IoResult(), 0);
  // Swaps the file behind the back of Files: the name exists again but leads to a different file.
  fs::remove(dir_ / "own.scr");
  Put("own.scr", "another copy's");
  files.Reset("own.scr", 1);
  EXPECT_EQ(files.IoResult(), kDosFileNotFound);
  files.Erase("own.scr");
  // The erase reports the file as missing and leaves the stranger alone, but it still gives up the
  // hold, as the last check shows.
  EXPECT_EQ(files.IoResult(), kDosFileNotFound);
  EXPECT_EQ(Get("own.scr"), "another copy's");
  EXPECT_FALSE(files.Holds("own.scr")) << "let go by the erase";
}

// What may stand at the name: only a regular file that nobody holds is replaced.
struct LeftoverCase {
  const char* name;
  std::function<void(const fs::path&)> make;
  int create_result;  // of CreateOwn over it
};

void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.name; }

class LeftoverTest : public FilesTest, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(LeftoverTest, OnlyAnUnheldRegularFileIsReplaced) {
  const LeftoverCase& c = GetParam();
  Put("target", "target");
  const fs::path path = dir_ / "own.scr";
  c.make(path);
  Files files(host_, dir_);
  int held = -1;
  if (std::string(c.name) == "Held") {
    held = ::open(path.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
  }
  files.Close(files.CreateOwn("own.scr", 1));
  EXPECT_EQ(files.IoResult(), c.create_result);
  if (held >= 0) ::close(held);
  EXPECT_EQ(Get("target"), "target");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LeftoverTest,
    ::testing::Values(
        LeftoverCase{"Regular", [](const fs::path& p) { std::ofstream(p) << "old"; }, 0},
        LeftoverCase{"Held", [](const fs::path& p) { std::ofstream(p) << "old"; },
                     kDosAccessDenied},
        LeftoverCase{"Link",
                     [](const fs::path& p) { fs::create_symlink(p.parent_path() / "target", p); },
                     kDosAccessDenied},
        LeftoverCase{"DanglingLink",
                     [](const fs::path& p) { fs::create_symlink(p.parent_path() / "none", p); },
                     kDosAccessDenied},
        LeftoverCase{"Fifo", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); },
                     kDosAccessDenied},
        LeftoverCase{"Directory", [](const fs::path& p) { fs::create_directory(p); },
                     kDosAccessDenied}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo
