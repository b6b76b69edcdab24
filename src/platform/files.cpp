#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "platform/program_exit.h"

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
    case ENOSPC:
    case EDQUOT:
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

// A symbolic link's final target, which need not exist yet.
std::filesystem::path FollowLinks(std::filesystem::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error)) break;
    const std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

bool IsRegular(const struct stat& info) { return S_ISREG(info.st_mode); }

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

constexpr const char* kNotOwn = "not the file this run wrote";

// Why a name cannot be made anew.
struct Refusal {
  int dos_error;
  std::string reason;
};

Refusal RefusalOf(int error, FileOp op) { return {DosError(error, op), std::strerror(error)}; }

// Frees the name of a regular file that no running copy holds: each keeps a
// lock on its own. A link, FIFO, directory or device there is never opened.
std::optional<Refusal> RemoveUnheld(const std::filesystem::path& path) {
  struct stat there {};
  if (::lstat(path.c_str(), &there) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return RefusalOf(errno, FileOp::Create);
  }
  if (!IsRegular(there)) return Refusal{kDosAccessDenied, "not a regular file"};
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return RefusalOf(errno, FileOp::Create);
  }
  std::optional<Refusal> refusal;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !IsRegular(opened)) {
    refusal = Refusal{kDosAccessDenied, "not a regular file"};
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    refusal = Refusal{kDosAccessDenied, "in use by another running copy of the game"};
  } else if (::lstat(path.c_str(), &there) == 0 && SameFile(there, opened) &&
             ::unlink(path.c_str()) != 0) {
    refusal = RefusalOf(errno, FileOp::Erase);
  }
  ::close(fd);
  return refusal;
}

// The old file's owner where the system lets us, else at least its group.
bool KeepOwner(int fd, const struct stat& old) {
  return ::fchown(fd, old.st_uid, old.st_gid) == 0 ||
         ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + put, bytes.size() - put, static_cast<off_t>(put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    put += static_cast<std::size_t>(n);
  }
  return true;
}

// A replacement of "tarvo1.hgh" is written as "tarvo1.hgh.<pid>.new"; older
// versions of the program wrote "tarvo1.hgh.new".
bool IsTemporaryOf(std::string_view entry, std::string_view base) {
  if (entry.size() < base.size() + 4 || !entry.starts_with(base) || !entry.ends_with(".new")) {
    return false;
  }
  std::string_view middle = entry.substr(base.size(), entry.size() - base.size() - 4);
  if (middle.empty()) return true;
  if (middle.front() != '.' || middle.size() == 1) return false;
  middle.remove_prefix(1);
  return middle.find_first_not_of("0123456789-") == std::string_view::npos;
}

// In a directory that cannot be listed (mode 0333), the temporary names of
// target's replacements are a short series of known names instead, which a
// later save can look for: a save holds the records' lock while its file
// lives, so only leftovers of copies that are gone take the others.
constexpr int kUnlistedNames = 16;

std::filesystem::path TemporaryName(const std::filesystem::path& target, std::string_view owner,
                                    int attempt) {
  return target.parent_path() / (target.filename().string() + "." + std::string(owner) +
                                 (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".new");
}

// Removes one temporary name left by a copy that is gone: a copy holds a lock
// on its own while it lives. Anything else there that is not a regular file (a
// link planted in a shared directory) goes, never followed.
void RemoveIfLeftover(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) ::unlink(path.c_str());
    return;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode) &&
      (!IsRegular(info) || ::flock(fd, LOCK_EX | LOCK_NB) == 0)) {
    ::unlink(path.c_str());
  }
  ::close(fd);
}

// Temporary names of target's replacements left by copies that are gone. The
// name this copy's own temporary takes: its process number where the
// directory can be listed, else "0", the series a later save looks for.
std::string RemoveLeftovers(const std::filesystem::path& target) {
  const std::string base = target.filename().string();
  std::error_code error;
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), error)) {
    if (IsTemporaryOf(entry.path().filename().string(), base)) found.push_back(entry.path());
  }
  if (error) {
    for (int attempt = 0; attempt < kUnlistedNames; ++attempt) {
      RemoveIfLeftover(TemporaryName(target, "0", attempt));
    }
    return "0";
  }
  for (const std::filesystem::path& path : found) RemoveIfLeftover(path);
  return std::to_string(::getpid());
}

// A name of this copy's own beside target that nothing holds yet, created.
int CreateTemporary(const std::filesystem::path& target, std::string_view owner, mode_t mode,
                    std::filesystem::path& temporary) {
  const int attempts = owner == "0" ? kUnlistedNames : 100;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    temporary = TemporaryName(target, owner, attempt);
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      // Held while the file lives: a copy that finds it unlocked knows its owner is gone.
      ::flock(fd, LOCK_EX | LOCK_NB);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool NoRoom(int error) { return error == ENOSPC || error == EDQUOT; }

// A file whose old bytes the new record can overwrite without a new block.
bool FullSize(const std::filesystem::path& path, std::size_t size) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && IsRegular(info) &&
         info.st_size >= static_cast<off_t>(size);
}

std::int64_t SteadyUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A lock file of its own beside target, for a directory that cannot be read
// and so cannot be locked: unlike the record file, it keeps its inode across
// saves. -1 where it cannot be made or is not a regular file.
int OpenLockFile(const std::filesystem::path& target) {
  const std::filesystem::path path = target.string() + ".lock";
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !IsRegular(info)) {
    ::close(fd);
    return -1;
  }
  // Every player of a shared directory must be able to open it, whatever the umask.
  if (info.st_uid == ::geteuid()) ::fchmod(fd, 0644);
  return fd;
}

}  // namespace

struct Files::OpenFile {
  int fd = -1;
  std::string name;
  std::size_t record_size = 1;
  bool writable = false;
  // A replacement: written to `temporary` and renamed over `target` when
  // closed, or (in_place) written over `target` itself.
  std::filesystem::path target, temporary;
  bool in_place = false;
  std::size_t written = 0;
  std::string bytes;  // what a replacement by rename holds, should it have to be written in place
};

// A file made with CreateOwn: held open and locked until it is erased.
struct Files::OwnFile {
  explicit OwnFile(int held) : fd(held) {}
  ~OwnFile() { ::close(fd); }
  OwnFile(const OwnFile&) = delete;
  OwnFile& operator=(const OwnFile&) = delete;
  int fd;
  struct stat info {};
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
  return (error ? directory_ / std::string(name) : path).lexically_normal().string();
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

void Files::FailErrno(FileOp op, std::string_view name, int error) {
  int dos_error = DosError(error, op);
  // DOS tells a missing directory from a missing file.
  if (error == ENOENT && !name.empty()) {
    const std::filesystem::path parent = (directory_ / std::string(name)).parent_path();
    struct stat info {};
    if (::stat(parent.c_str(), &info) != 0) dos_error = kDosPathNotFound;
  }
  Fail(op, name, dos_error, std::strerror(error));
}

Files::OpenFile* Files::Find(FileOp op, Handle file) {
  const auto found = open_.find(file);
  if (found != open_.end()) return found->second.get();
  Fail(op, "handle " + std::to_string(file), kDosFileNotOpen, Reason(kDosFileNotOpen));
  return nullptr;
}

Files::Handle Files::Open(FileOp op, std::string_view name, std::size_t record_size, int flags) {
  if (!Begin(op, name)) return 0;
  if (record_size == 0) {
    Fail(op, name, kDosInvalidAccess, "a record size of 0");
    return 0;
  }
  const std::filesystem::path path = directory_ / std::string(name);
  // Reading takes regular files only: a FIFO or a device could block for ever.
  const bool reading = (flags & O_ACCMODE) == O_RDONLY;
  // A name this run made its own file under opens only while it is that file.
  const auto own = own_.find(name);
  const OwnFile* mine = own == own_.end() ? nullptr : own->second.get();
  struct stat info {};
  if (mine && ::lstat(path.c_str(), &info) == 0 && !SameFile(info, mine->info)) {
    Fail(op, name, kDosFileNotFound, kNotOwn);
    return 0;
  }
  if (reading && ::stat(path.c_str(), &info) == 0 && !IsRegular(info)) {
    Fail(op, name, kDosAccessDenied, "not a regular file");
    return 0;
  }
  const int fd = ::open(
      path.c_str(), flags | O_CLOEXEC | (reading ? O_NONBLOCK : 0) | (mine ? O_NOFOLLOW : 0), 0644);
  if (fd < 0) {
    FailErrno(op, name, errno);
    return 0;
  }
  const bool got = ::fstat(fd, &info) == 0;
  if (got && mine && !SameFile(info, mine->info)) {
    ::close(fd);
    Fail(op, name, kDosFileNotFound, kNotOwn);
    return 0;
  }
  if (got && (S_ISDIR(info.st_mode) || (reading && !IsRegular(info)))) {
    ::close(fd);
    Fail(op, name, kDosAccessDenied, "not a regular file");
    return 0;
  }
  return Add(fd, name, record_size, !reading);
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
  return Open(FileOp::Open, name, record_size, O_RDONLY);
}

Files::Handle Files::Rewrite(std::string_view name, std::size_t record_size) {
  return Open(FileOp::Create, name, record_size, O_RDWR | O_CREAT | O_TRUNC);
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
    if (const std::optional<Refusal> refusal = RemoveUnheld(path)) {
      Fail(FileOp::Create, name, refusal->dos_error, refusal->reason);
      return 0;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      FailErrno(FileOp::Create, name, errno);
      return 0;
    }
    const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(path.c_str());
      FailErrno(FileOp::Create, name, error);
      return 0;
    }
    auto own = std::make_unique<OwnFile>(held);
    // Where the file system has no locks, no other copy can take it either.
    ::flock(held, LOCK_EX);
    struct stat there {};
    // A copy clearing leftovers may have taken it before it was locked.
    if (::fstat(fd, &own->info) == 0 && ::lstat(path.c_str(), &there) == 0 &&
        SameFile(there, own->info)) {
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

Files::Handle Files::Replace(std::string_view name, std::size_t record_size) {
  if (!Begin(FileOp::Create, name)) return 0;
  if (record_size == 0) {
    Fail(FileOp::Create, name, kDosInvalidAccess, "a record size of 0");
    return 0;
  }
  const std::filesystem::path target = FollowLinks(directory_ / std::string(name));
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !IsRegular(old)) {
    Fail(FileOp::Create, name, kDosAccessDenied, "not a regular file");
    return 0;
  }
  // As DOS refuses to create over a file with the read-only attribute.
  if (exists && (old.st_mode & 0222) == 0) {
    Fail(FileOp::Create, name, kDosAccessDenied, "the file is read-only");
    return 0;
  }
  // Mode bits that allow it on a read-only file system, say, do not.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    FailErrno(FileOp::Create, name, errno);
    return 0;
  }
  const std::string owner = RemoveLeftovers(target);
  const mode_t mode = exists ? old.st_mode & 07777 : 0644;
  std::filesystem::path temporary;
  int fd = CreateTemporary(target, owner, mode, temporary);
  bool in_place = false;
  if (fd < 0 && exists &&
      (errno == EACCES || errno == EPERM || errno == EROFS ||
       (NoRoom(errno) && FullSize(target, record_size)))) {
    // The directory takes no new file: the file is rewritten where it stands.
    fd = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    in_place = true;
  }
  if (fd < 0) {
    FailErrno(FileOp::Create, name, errno);
    return 0;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !IsRegular(info)) {
    ::close(fd);
    if (!in_place) ::unlink(temporary.c_str());
    Fail(FileOp::Create, name, kDosAccessDenied, "not a regular file");
    return 0;
  }
  if (exists && !in_place) {
    KeepOwner(fd, old);
    ::fchmod(fd, mode);  // exactly the old mode, whatever the umask
  }
  const Handle handle = Add(fd, name, record_size, true);
  OpenFile& file = *open_[handle];
  file.target = target;
  if (!in_place) file.temporary = temporary;
  file.in_place = in_place;
  return handle;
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
  std::size_t put = 0;
  while (put < wanted) {
    const ssize_t n = ::write(open->fd, bytes + put, wanted - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      if (!open->temporary.empty() && NoRoom(error)) {
        // The new file found no room: the old one is overwritten where it stands.
        open->bytes.append(bytes, wanted);
        if (const int failed = SwitchInPlace(*open, error); failed != 0) {
          FailErrno(FileOp::Write, open->name, failed);
          return 0;
        }
        return records;
      }
      open->written += put;
      FailErrno(FileOp::Write, open->name, error);
      return put / open->record_size;
    }
    if (n == 0) break;
    put += static_cast<std::size_t>(n);
  }
  open->written += put;
  if (!open->temporary.empty()) open->bytes.append(bytes, put);
  if (put < wanted) Fail(FileOp::Write, open->name, kDosDiskWriteError, Reason(kDosDiskWriteError));
  return put / open->record_size;
}

void Files::Flush(Handle file) {
  if (pending_ != 0) return;
  OpenFile* open = Find(FileOp::Flush, file);
  if (open == nullptr || Injected(FileOp::Flush, open->name)) return;
  if (::fsync(open->fd) == 0) return;
  const int error = SwitchInPlace(*open, errno);
  if (error != 0) FailErrno(FileOp::Flush, open->name, error);
}

void Files::Close(Handle file) {
  if (pending_ != 0 || Find(FileOp::Close, file) == nullptr) return;
  // The handle is gone whatever close says: the system has released it.
  const auto found = open_.find(file);
  const std::unique_ptr<OpenFile> open = std::move(found->second);
  open_.erase(found);
  if (!open->target.empty()) {
    Commit(*open);
    return;
  }
  const bool closed = ::close(open->fd) == 0;
  const int error = errno;
  if (!Injected(FileOp::Close, open->name) && !closed) FailErrno(FileOp::Close, open->name, error);
}

// The replacement whole and on the disk, then in the file's place; one that
// fails is removed before the failure is reported.
void Files::Commit(OpenFile& file) {
  int error = 0;
  if (!file.in_place && ::fsync(file.fd) != 0) error = SwitchInPlace(file, errno);
  if (error == 0 && file.in_place &&
      (::ftruncate(file.fd, static_cast<off_t>(file.written)) != 0 || ::fsync(file.fd) != 0)) {
    error = errno;
  }
  if (::close(file.fd) != 0 && error == 0) error = errno;
  const bool renaming = !file.in_place;
  FileOp op = FileOp::Close;
  std::optional<int> injected = TakeFault(op);
  if (!injected && error == 0 && renaming) {
    op = FileOp::Rename;
    injected = TakeFault(op);
    if (!injected && ::rename(file.temporary.c_str(), file.target.c_str()) != 0) error = errno;
    // A sticky directory lets only the file's owner replace it; a file the
    // player may write is then rewritten where it stands.
    if (error == EPERM || error == EACCES) error = RewriteInPlace(file);
  }
  if (renaming && (injected || error != 0 || file.in_place)) ::unlink(file.temporary.c_str());
  old_overwritten_ = (injected || error != 0) && file.in_place && file.written > 0;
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
  } else if (!file.in_place) {
    // The new name on the disk too.
    const int directory =
        ::open(file.target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
      ::fsync(directory);
      ::close(directory);
    }
  }
}

// The replacement's bytes over the target itself, cut to their length and on
// the disk; 0 or the errno of the step that failed (after the first write the
// old file may then be damaged).
int Files::RewriteInPlace(OpenFile& file) {
  const int fd = ::open(file.target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat info {};
  int error = 0;
  if (::fstat(fd, &info) != 0 || !IsRegular(info)) {
    error = EACCES;
  } else {
    file.in_place = true;
    file.written = file.bytes.size();
    if (!WriteAll(fd, file.bytes) || ::ftruncate(fd, static_cast<off_t>(file.bytes.size())) != 0 ||
        ::fsync(fd) != 0) {
      error = errno;
    }
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

// A replacement by rename that the disk has no room for (a write or the
// flush said so, as a disk with delayed allocation does) is written over the
// old file instead, when that is of full size and so needs no new block. 0
// once it is, else the error to report.
int Files::SwitchInPlace(OpenFile& file, int error) {
  if (file.temporary.empty() || !NoRoom(error) || !FullSize(file.target, file.bytes.size())) {
    return error;
  }
  const int fd = ::open(file.target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return error;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !IsRegular(info)) {
    ::close(fd);
    return error;
  }
  ::close(file.fd);
  ::unlink(file.temporary.c_str());
  file.temporary.clear();
  file.fd = fd;
  file.in_place = true;
  file.written = file.bytes.size();
  return WriteAll(fd, file.bytes) ? 0 : errno;
}

void Files::Discard(Handle file) {
  const auto found = open_.find(file);
  if (found == open_.end()) return;
  const std::unique_ptr<OpenFile> open = std::move(found->second);
  open_.erase(found);
  ::close(open->fd);
  if (!open->temporary.empty()) ::unlink(open->temporary.c_str());
  old_overwritten_ = open->in_place && open->written > 0;
}

void Files::Erase(std::string_view name) {
  if (!Begin(FileOp::Erase, name)) return;
  const std::filesystem::path path = directory_ / std::string(name);
  // This run's own file is let go once its name is gone; another file there stays.
  std::unique_ptr<OwnFile> own;
  if (const auto found = own_.find(name); found != own_.end()) {
    own = std::move(found->second);
    own_.erase(found);
    struct stat there {};
    if (::lstat(path.c_str(), &there) == 0 && !SameFile(there, own->info)) {
      Fail(FileOp::Erase, name, kDosFileNotFound, kNotOwn);
      return;
    }
  }
  if (::unlink(path.c_str()) != 0) FailErrno(FileOp::Erase, name, errno);
}

void Files::Rename(std::string_view from, std::string_view to) {
  if (!Begin(FileOp::Rename, from)) return;
  const std::filesystem::path source = directory_ / std::string(from);
  const std::filesystem::path target = directory_ / std::string(to);
  if (::rename(source.c_str(), target.c_str()) != 0) FailErrno(FileOp::Rename, from, errno);
}

bool Files::Exists(std::string_view name) const {
  struct stat info {};
  const std::filesystem::path path = directory_ / std::string(name);
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void Files::Lock(std::string_view name) {
  Unlock();
  if (!Begin(FileOp::Lock, name)) return;
  const std::filesystem::path target = FollowLinks(directory_ / std::string(name));
  int fd = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fd = OpenLockFile(target);
  if (fd < 0) {
    // Neither can be had only where the directory takes no new file: every
    // save there is in place, so the file keeps its inode.
    fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !IsRegular(info))) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd >= 0) {
    if (const int error = WaitForLock(fd); error != 0) {
      ::close(fd);
      Fail(FileOp::Lock, name, kDosAccessDenied,
           error == EWOULDBLOCK ? "another program has held the records' lock for " +
                                      std::to_string(kLockWaitMs / 1000) + " s"
                                : std::strerror(error));
      return;
    }
    lock_fd_ = fd;
  }
  host_.RefreshFile(name);
}

// 0 once fd is locked, or on a system that locks nothing (a network file
// system without locks: saved to unlocked); EWOULDBLOCK when another holds it
// past the bound. A real save holds it for milliseconds, so the bound only
// ever ends a lock that something other than a save holds; it is short
// enough that a player does not take the pause for a frozen game.
int Files::WaitForLock(int fd) {
  const std::int64_t deadline = SteadyUs() + std::int64_t{kLockWaitMs} * 1000;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno == ENOLCK || errno == EINVAL ? 0 : errno;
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
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
}

std::optional<std::string> Files::Contents(std::string_view name, std::size_t limit) {
  const std::filesystem::path path = directory_ / std::string(name);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) FailErrno(FileOp::Open, name, errno);
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !IsRegular(info)) {
    ::close(fd);
    Fail(FileOp::Open, name, kDosAccessDenied, "not a regular file");
    return std::nullopt;
  }
  std::string bytes(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::read(fd, bytes.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      FailErrno(FileOp::Read, name, error);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

void Files::FailNext(FileOp op, int dos_error) { faults_[op] = dos_error; }

}  // namespace tarvo
