#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

class Host;

// DOS error numbers the program sees.
inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosTooManyFiles = 4;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosDiskReadError = 100;   // short read
inline constexpr int kDosDiskWriteError = 101;  // short write, disk full

enum class FileOp { Open, Create, Read, Write, Close, Erase, Rename, Flush, Lock };

// DOS-style files relative to the machine's current directory, with the I/O
// result rules of the run time: with checking off a failure stays pending,
// later operations do nothing until IoResult reads (and clears) it; with
// checking on a failure ends the program with a report and its number.
class Files {
 public:
  using Handle = int;

  Files(Host& host, std::filesystem::path directory);
  ~Files();

  void SetChecking(bool on) { checking_ = on; }
  int IoResult();
  // The system's words for the last failure, e.g. "No space left on device".
  const std::string& FailureReason() const { return reason_; }

  Handle Reset(std::string_view name, std::size_t record_size);    // open for reading
  Handle Rewrite(std::string_view name, std::size_t record_size);  // create, emptying
  // Create a file of this run's own, such as a picture put aside: always a new
  // regular file, never opened through a link. A regular file that a run
  // which has ended left under the name is replaced; a link, FIFO, directory
  // or device there, or a file another running copy holds, is refused with
  // error 5 and left as it is. The run holds the file (open and locked) until
  // it erases it or ends; until then Reset opens the name only while it is
  // still that file, and Erase removes nothing else.
  Handle CreateOwn(std::string_view name, std::size_t record_size);
  // This run holds a file it made under the name with CreateOwn.
  bool Holds(std::string_view name) const { return own_.contains(name); }
  // Create for replacing name: until a close that succeeds, name keeps its old
  // contents. Its mode is kept and a link is written through to its target; a
  // read-only or non-regular file is refused. In a directory that takes no new
  // file, or one that does not let this user replace it (a sticky directory),
  // or on a disk too full for the new file while the old one is of full size,
  // a writable name is rewritten where it stands. Each copy of the program
  // writes a temporary name of its own; one left by a copy that is gone is
  // removed.
  Handle Replace(std::string_view name, std::size_t record_size);
  // The advisory lock that every copy of the program takes around a change of
  // name, so that it can read what the file holds now and merge before it
  // writes: the directory the file lives in is locked (nothing is created for
  // it); where the directory cannot be read, a lock file beside the name
  // (name + ".lock"); where that cannot be made either, the file itself. Waits
  // for another copy's save at most kLockWaitMs, then fails as any operation
  // does (error 5); after a stop signal all waits together take at most that
  // long. Held until Unlock.
  static constexpr int kLockWaitMs = 2000;
  void Lock(std::string_view name);
  void Unlock();
  // What name holds now, up to limit bytes, read apart from the pending error
  // and the injected faults: nullopt when there is no such file; a file that is
  // there but cannot be read fails as any operation does.
  std::optional<std::string> Contents(std::string_view name, std::size_t limit);
  // Closes a file without keeping what was written: a replacement is dropped.
  void Discard(Handle file);
  // The replacement that last failed had been written over the old file in
  // place, which may now be cut short or mixed.
  bool OldFileOverwritten() const { return old_overwritten_; }
  // The report of the last failure, as checking would have made it: the DOS
  // number, the operation, the file, the system's reason, the file's path.
  const std::string& LastFailure() const { return last_failure_; }
  std::size_t BlockRead(Handle file, void* buffer, std::size_t records);
  std::size_t BlockWrite(Handle file, const void* buffer, std::size_t records);
  void Flush(Handle file);  // to the disk
  void Close(Handle file);
  void Erase(std::string_view name);
  void Rename(std::string_view from, std::string_view to);  // replaces an existing target
  bool Exists(std::string_view name) const;

  // Tests: the next operation of this kind fails with this DOS error.
  void FailNext(FileOp op, int dos_error);

  const std::filesystem::path& Directory() const { return directory_; }

 private:
  struct OpenFile;
  struct OwnFile;
  bool Begin(FileOp op, std::string_view name);
  std::optional<int> TakeFault(FileOp op);
  bool Injected(FileOp op, std::string_view name);
  void Fail(FileOp op, std::string_view name, int dos_error, const std::string& reason);
  // reason: words of its own instead of the system's for the error.
  void FailErrno(FileOp op, std::string_view name, int error, const char* reason = nullptr);
  OpenFile* Find(FileOp op, Handle file);
  Handle Open(FileOp op, std::string_view name, std::size_t record_size, bool writing);
  Handle Add(int fd, std::string_view name, std::size_t record_size, bool writable);
  void Commit(OpenFile& file);
  int WaitForLock(int lock);
  std::string PathOf(std::string_view name) const;

  Host& host_;
  std::filesystem::path directory_;
  bool checking_ = false;
  int pending_ = 0;
  std::string reason_;
  std::map<Handle, std::unique_ptr<OpenFile>> open_;
  Handle next_handle_ = 1;
  std::map<FileOp, int> faults_;
  std::map<std::string, std::unique_ptr<OwnFile>, std::less<>> own_;
  bool old_overwritten_ = false;
  std::string last_failure_;
  int lock_fd_ = -1;
  // When the run must end by (a stop signal came while a save waited), in
  // microseconds of the system's steady clock; 0 before.
  std::int64_t stop_deadline_us_ = 0;
};

}  // namespace tarvo
