#include "platform/files.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/host.h"
#include "platform/program_exit.h"
#include "platform/save_system.h"
#include "platform/utf8_path.h"

namespace tarvo {

namespace {

constexpr int kDosInvalidHandle = 6;
constexpr int kDosInsufficientMemory = 8;
constexpr int kDosInvalidAccess = 12;
constexpr int kDosNotSameDevice = 17;
constexpr int kDosWriteFault = 29;
constexpr int kDosReadFault = 30;
constexpr int kDosGeneralFailure = 31;
constexpr int kDosFileNotOpen = 103;  // the run time's own: no such open file

const char* OpName(FileOp op) {
  switch (op) {
    case FileOp::Open:
      return "open";
    case FileOp::Create:
      return "create";
    case FileOp::Read:
      return "read";
    case FileOp::Write:
      return "write";
    case FileOp::Close:
      return "close";
    case FileOp::Erase:
      return "erase";
    case FileOp::Rename:
      return "rename";
    case FileOp::Flush:
      return "flush";
    case FileOp::Lock:
      return "lock";
  }
  return "file operation";
}

// The DOS number a failed system call would have had.
int DosError(int error, FileOp op) {
  switch (error) {
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case ETXTBSY:
    case EBUSY:
      return kDosAccessDenied;
    case EBADF:
      return kDosInvalidHandle;
    case ENOMEM:
      return kDosInsufficientMemory;
    case EINVAL:
      return kDosInvalidAccess;
    case EXDEV:
      return kDosNotSameDevice;
#ifdef EDQUOT
    case EDQUOT:
#endif
    case ENOSPC:
      // DOS reports a full disk by writing less; a full directory denies the create.
      return op == FileOp::Write || op == FileOp::Flush || op == FileOp::Close ? kDosDiskWriteError
                                                                               : kDosAccessDenied;
    case EIO:
      return op == FileOp::Read    ? kDosReadFault
             : op == FileOp::Write ? kDosWriteFault
                                   : kDosGeneralFailure;
    default:
      return kDosGeneralFailure;
  }
}

// The system's words for a DOS number that did not come from a system call.
std::string Reason(int dos_error) {
  switch (dos_error) {
    case kDosFileNotFound:
      return std::strerror(ENOENT);
    case kDosPathNotFound:
      return std::strerror(ENOTDIR);
    case kDosTooManyFiles:
      return std::strerror(EMFILE);
    case kDosAccessDenied:
      return std::strerror(EACCES);
    case kDosInvalidHandle:
      return std::strerror(EBADF);
    case kDosDiskReadError:
      return "the file ended before the whole record";
    case kDosDiskWriteError:
      return std::strerror(ENOSPC);
    case kDosFileNotOpen:
      return "file not open";
    default:
      return std::strerror(EIO);
  }
}

constexpr const char* kNotOwn = "not the file this run wrote";

std::int64_t SteadyUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

struct Files::OpenFile {
  int fd = -1;
  std::string name;
  std::size_t record_size = 1;
  bool writable = false;
  std::optional<save_system::Replacement> replacement;  // made by Replace
};

// A file made with CreateOwn: held open and locked until it is erased.
struct Files::OwnFile {
  explicit OwnFile(int held) : fd(held) {}
  ~OwnFile() { ::close(fd); }
  OwnFile(const OwnFile&) = delete;
  OwnFile& operator=(const OwnFile&) = delete;
  int fd;
  save_system::FileId id;
};

Files::Files(Host& host, std::filesystem::path directory)
    : host_(host), directory_(std::move(directory)) {}

Files::~Files() {
  for (auto& [handle, file] : open_) ::close(file->fd);
  Unlock();
}

int Files::IoResult() {
  const int result = pending_;
  pending_ = 0;
  return result;
}

bool Files::Begin(FileOp op, std::string_view name) {
  if (pending_ != 0) return false;
  return !Injected(op, name);
}

std::optional<int> Files::TakeFault(FileOp op) {
  const auto fault = faults_.find(op);
  if (fault == faults_.end()) return std::nullopt;
  const int error = fault->second;
  faults_.erase(fault);
  return error;
}

bool Files::Injected(FileOp op, std::string_view name) {
  const std::optional<int> error = TakeFault(op);
  if (error) Fail(op, name, *error, Reason(*error));
  return error.has_value();
}

std::string Files::PathOf(std::string_view name) const {
  std::error_code error;
  const std::filesystem::path path =
      std::filesystem::absolute(directory_ / std::string(name), error);
  return Utf8((error ? directory_ / std::string(name) : path).lexically_normal());
}

void Files::Fail(FileOp op, std::string_view name, int dos_error, const std::string& reason) {
  pending_ = dos_error;
  last_failure_ = "I/O error " + std::to_string(dos_error) + " (" + OpName(op) + " " +
                  std::string(name) + "): " + reason + " (" + PathOf(name) + ")";
  reason_ = reason;
  if (!checking_) return;
  host_.ReportFatal(last_failure_);
  throw ProgramExit{dos_error};
}

void Files::FailErrno(FileOp op, std::string_view name, int error, const char* reason) {
  int dos_error = DosError(error, op);
  // DOS tells a missing directory from a missing file.
  if (error == ENOENT && !name.empty()) {
    const std::filesystem::path parent = (directory_ / std::string(name)).parent_path();
    if (save_system::KindAt(parent, true) == save_system::Kind::Missing) {
      dos_error = kDosPathNotFound;
    }
  }
  Fail(op, name, dos_error, reason != nullptr ? reason : std::strerror(error));
}

Files::OpenFile* Files::Find(FileOp op, Handle file) {
  const auto found = open_.find(file);
  if (found != open_.end()) return found->second.get();
  Fail(op, "handle " + std::to_string(file), kDosFileNotOpen, Reason(kDosFileNotOpen));
  return nullptr;
}

Files::Handle Files::Open(FileOp op, std::string_view name, std::size_t record_size, bool writing) {
  if (!Begin(op, name)) return 0;
  if (record_size == 0) {
    Fail(op, name, kDosInvalidAccess, "a record size of 0");
    return 0;
  }
  using save_system::Kind;
  const std::filesystem::path path = directory_ / std::string(name);
  // Reading takes regular files only: a FIFO or a device could block for ever.
  const bool reading = !writing;
  // A name this run made its own file under opens only while it is that file.
  const auto own = own_.find(name);
  const OwnFile* mine = own == own_.end() ? nullptr : own->second.get();
  if (const auto there = mine ? save_system::IdAt(path) : std::nullopt;
      there && *there != mine->id) {
    Fail(op, name, kDosFileNotFound, kNotOwn);
    return 0;
  }
  if (const Kind kind = save_system::KindAt(path, true);
      reading && kind != Kind::Missing && kind != Kind::Regular) {
    Fail(op, name, kDosAccessDenied, "not a regular file");
    return 0;
  }
  const int fd = save_system::OpenFile(path, writing, mine != nullptr);
  if (fd < 0) {
    FailErrno(op, name, errno);
    return 0;
  }
  if (const auto opened = mine ? save_system::IdOf(fd) : std::nullopt;
      opened && *opened != mine->id) {
    ::close(fd);
    Fail(op, name, kDosFileNotFound, kNotOwn);
    return 0;
  }
  if (const Kind kind = save_system::KindOf(fd);
      kind == Kind::Directory || (reading && kind != Kind::Regular && kind != Kind::Missing)) {
    ::close(fd);
    Fail(op, name, kDosAccessDenied, "not a regular file");
    return 0;
  }
  return Add(fd, name, record_size, writing);
}

Files::Handle Files::Add(int fd, std::string_view name, std::size_t record_size, bool writable) {
  const Handle handle = next_handle_++;
  auto file = std::make_unique<OpenFile>();
  file->fd = fd;
  file->name = name;
  file->record_size = record_size;
  file->writable = writable;
  open_[handle] = std::move(file);
  return handle;
}

Files::Handle Files::Reset(std::string_view name, std::size_t record_size) {
  return Open(FileOp::Open, name, record_size, false);
}

Files::Handle Files::Rewrite(std::string_view name, std::size_t record_size) {
  return Open(FileOp::Create, name, record_size, true);
}

Files::Handle Files::CreateOwn(std::string_view name, std::size_t record_size) {
  if (!Begin(FileOp::Create, name)) return 0;
  if (record_size == 0) {
    Fail(FileOp::Create, name, kDosInvalidAccess, "a record size of 0");
    return 0;
  }
  const std::filesystem::path path = directory_ / std::string(name);
  // A file this run made there before is a leftover now.
  if (const auto earlier = own_.find(name); earlier != own_.end()) own_.erase(earlier);
  for (int attempt = 1;; ++attempt) {
    if (const auto refusal = save_system::RemoveUnheld(path)) {
      FailErrno(FileOp::Create, name, refusal->error, refusal->reason);
      return 0;
    }
    const int fd = save_system::CreateNew(path);
    if (fd < 0) {
      FailErrno(FileOp::Create, name, errno);
      return 0;
    }
    const int held = save_system::Hold(fd);
    if (held < 0) {
      const int error = errno;
      ::close(fd);
      save_system::Remove(path);
      FailErrno(FileOp::Create, name, error);
      return 0;
    }
    auto own = std::make_unique<OwnFile>(held);
    // A copy clearing leftovers may have taken it before it was held.
    const auto made = save_system::IdOf(fd);
    if (made && save_system::IdAt(path) == made) {
      own->id = *made;
      own_.emplace(std::string(name), std::move(own));
      return Add(fd, name, record_size, true);
    }
    ::close(fd);
    if (attempt == 3) {
      Fail(FileOp::Create, name, kDosAccessDenied, "removed by another copy as it was made");
      return 0;
    }
  }
}

std::size_t Files::BlockRead(Handle file, void* buffer, std::size_t records) {
  if (pending_ != 0) return 0;
  OpenFile* open = Find(FileOp::Read, file);
  if (open == nullptr || Injected(FileOp::Read, open->name)) return 0;
  const std::size_t wanted = records * open->record_size;
  auto* bytes = static_cast<char*>(buffer);
  std::size_t got = 0;
  while (got < wanted) {
    const ssize_t n = ::read(open->fd, bytes + got, wanted - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      FailErrno(FileOp::Read, open->name, errno);
      return got / open->record_size;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < wanted) Fail(FileOp::Read, open->name, kDosDiskReadError, Reason(kDosDiskReadError));
  return got / open->record_size;
}

std::size_t Files::BlockWrite(Handle file, const void* buffer, std::size_t records) {
  if (pending_ != 0) return 0;
  OpenFile* open = Find(FileOp::Write, file);
  if (open == nullptr || Injected(FileOp::Write, open->name)) return 0;
  if (!open->writable) {
    Fail(FileOp::Write, open->name, kDosAccessDenied, "the file is open for reading");
    return 0;
  }
  const std::size_t wanted = records * open->record_size;
  const auto* bytes = static_cast<const char*>(buffer);
  save_system::Replacement* replacement = open->replacement ? &*open->replacement : nullptr;
  // What a replacement by rename holds, should it have to be written in place.
  const bool keep = replacement != nullptr && !replacement->temporary.empty();
  std::size_t put = 0;
  while (put < wanted) {
    const ssize_t n = ::write(open->fd, bytes + put, wanted - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      if (keep && save_system::NoRoom(error)) {
        // The new file found no room: the old one is overwritten where it stands.
        replacement->bytes.append(bytes, wanted);
        if (const int failed = save_system::SwitchInPlace(*replacement, open->fd, error);
            failed != 0) {
          FailErrno(FileOp::Write, open->name, failed);
          return 0;
        }
        return records;
      }
      if (replacement != nullptr) replacement->written += put;
      FailErrno(FileOp::Write, open->name, error);
      return put / open->record_size;
    }
    if (n == 0) break;
    put += static_cast<std::size_t>(n);
  }
  if (replacement != nullptr) replacement->written += put;
  if (keep) replacement->bytes.append(bytes, put);
  if (put < wanted) Fail(FileOp::Write, open->name, kDosDiskWriteError, Reason(kDosDiskWriteError));
  return put / open->record_size;
}

void Files::Flush(Handle file) {
  if (pending_ != 0) return;
  OpenFile* open = Find(FileOp::Flush, file);
  if (open == nullptr || Injected(FileOp::Flush, open->name)) return;
  int error = save_system::Sync(open->fd);
  if (error == 0) return;
  if (open->replacement) error = save_system::SwitchInPlace(*open->replacement, open->fd, error);
  if (error != 0) FailErrno(FileOp::Flush, open->name, error);
}

void Files::Close(Handle file) {
  if (pending_ != 0 || Find(FileOp::Close, file) == nullptr) return;
  // The handle is gone whatever close says: the system has released it.
  const auto found = open_.find(file);
  const std::unique_ptr<OpenFile> open = std::move(found->second);
  open_.erase(found);
  if (open->replacement) {
    Commit(*open);
    return;
  }
  const bool closed = ::close(open->fd) == 0;
  const int error = errno;
  if (!Injected(FileOp::Close, open->name) && !closed) FailErrno(FileOp::Close, open->name, error);
}

void Files::Erase(std::string_view name) {
  if (!Begin(FileOp::Erase, name)) return;
  const std::filesystem::path path = directory_ / std::string(name);
  // This run's own file is let go once its name is gone; another file there stays.
  std::unique_ptr<OwnFile> own;
  if (const auto found = own_.find(name); found != own_.end()) {
    own = std::move(found->second);
    own_.erase(found);
    if (const auto there = save_system::IdAt(path); there && *there != own->id) {
      Fail(FileOp::Erase, name, kDosFileNotFound, kNotOwn);
      return;
    }
  }
  if (const int error = save_system::Remove(path); error != 0) {
    FailErrno(FileOp::Erase, name, error);
  }
}

void Files::Rename(std::string_view from, std::string_view to) {
  if (!Begin(FileOp::Rename, from)) return;
  const std::filesystem::path source = directory_ / std::string(from);
  const std::filesystem::path target = directory_ / std::string(to);
  if (const int error = save_system::RenameFile(source, target); error != 0) {
    FailErrno(FileOp::Rename, from, error);
  }
}

bool Files::Exists(std::string_view name) const {
  return save_system::KindAt(directory_ / std::string(name), true) == save_system::Kind::Regular;
}

// The record save: the DOS rules around its steps, which save_system.h does.

Files::Handle Files::Replace(std::string_view name, std::size_t record_size) {
  if (!Begin(FileOp::Create, name)) return 0;
  if (record_size == 0) {
    Fail(FileOp::Create, name, kDosInvalidAccess, "a record size of 0");
    return 0;
  }
  save_system::Replacement replacement;
  int fd = -1;
  if (const auto failure =
          save_system::Create(directory_ / std::string(name), record_size, replacement, fd)) {
    FailErrno(failure->op, name, failure->error, failure->reason);
    return 0;
  }
  const Handle handle = Add(fd, name, record_size, true);
  open_[handle]->replacement = std::move(replacement);
  return handle;
}

// The replacement whole and on the disk, then in the file's place; one that
// fails is removed before the failure is reported.
void Files::Commit(OpenFile& file) {
  save_system::Replacement& replacement = *file.replacement;
  int error = save_system::Finish(replacement, file.fd);
  const bool renaming = !replacement.in_place;
  FileOp op = FileOp::Close;
  std::optional<int> injected = TakeFault(op);
  if (!injected && error == 0 && renaming) {
    op = FileOp::Rename;
    injected = TakeFault(op);
    if (!injected) error = save_system::Rename(replacement);
  }
  if (renaming && (injected || error != 0 || replacement.in_place)) {
    save_system::RemoveTemporary(replacement);
  }
  old_overwritten_ = (injected || error != 0) && replacement.in_place && replacement.written > 0;
  if (!injected && error == 0) {
    const std::string refused = host_.KeepFile(file.name);
    if (!refused.empty()) {
      Fail(FileOp::Close, file.name, kDosDiskWriteError, refused);
      return;
    }
  }
  if (injected) {
    Fail(op, file.name, *injected, Reason(*injected));
  } else if (error != 0) {
    FailErrno(op, file.name, error);
  } else if (!replacement.in_place) {
    save_system::SyncDirectory(replacement);
  }
}

void Files::Discard(Handle file) {
  const auto found = open_.find(file);
  if (found == open_.end()) return;
  const std::unique_ptr<OpenFile> open = std::move(found->second);
  open_.erase(found);
  ::close(open->fd);
  const auto& replacement = open->replacement;
  if (replacement) save_system::RemoveTemporary(*replacement);
  old_overwritten_ = replacement && replacement->in_place && replacement->written > 0;
}

void Files::Lock(std::string_view name) {
  Unlock();
  if (!Begin(FileOp::Lock, name)) return;
  const int lock = save_system::OpenLock(directory_ / std::string(name));
  if (lock >= 0) {
    if (const int error = WaitForLock(lock); error != 0) {
      save_system::CloseLock(lock);
      Fail(FileOp::Lock, name, kDosAccessDenied,
           error == EWOULDBLOCK ? "another program has held the records' lock for " +
                                      std::to_string(kLockWaitMs / 1000) + " s"
                                : std::strerror(error));
      return;
    }
    lock_fd_ = lock;
  }
  host_.RefreshFile(name);
}

// 0 once the lock is held, EWOULDBLOCK when another holds it past the bound.
// A real save holds it for milliseconds, so the bound only ever ends a lock
// that something other than a save holds; it is short enough that a player
// does not take the pause for a frozen game.
int Files::WaitForLock(int lock) {
  const std::int64_t deadline = SteadyUs() + std::int64_t{kLockWaitMs} * 1000;
  for (;;) {
    if (const int error = save_system::TryLock(lock); error != EWOULDBLOCK) return error;
    const std::int64_t now = SteadyUs();
    if (stop_deadline_us_ == 0 && host_.StopRequested()) {
      stop_deadline_us_ = now + std::int64_t{kLockWaitMs} * 1000;
    }
    if (now >= deadline || (stop_deadline_us_ != 0 && now >= stop_deadline_us_)) {
      return EWOULDBLOCK;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Files::Unlock() {
  if (lock_fd_ >= 0) save_system::CloseLock(lock_fd_);
  lock_fd_ = -1;
}

std::optional<std::string> Files::Contents(std::string_view name, std::size_t limit) {
  std::optional<save_system::Failure> failure;
  std::optional<std::string> bytes =
      save_system::Contents(directory_ / std::string(name), limit, failure);
  if (failure) FailErrno(failure->op, name, failure->error, failure->reason);
  return bytes;
}

void Files::FailNext(FileOp op, int dos_error) { faults_[op] = dos_error; }

}  // namespace tarvo
