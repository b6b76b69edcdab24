// The record save's steps on a POSIX system (see save_system.h).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/save_names.h"
#include "platform/save_system.h"

namespace tarvo::save_system {

namespace {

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

using save_names::IsTemporaryOf;
using save_names::kUnlistedNames;
using save_names::TemporaryName;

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

// A file whose old bytes the new record can overwrite without a new block.
bool FullSize(const std::filesystem::path& path, std::size_t size) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && IsRegular(info) &&
         info.st_size >= static_cast<off_t>(size);
}

// The replacement's bytes over the target itself, cut to their length and on
// the disk; 0 or the errno of the step that failed (after the first write the
// old file may then be damaged).
int RewriteInPlace(Replacement& file) {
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

std::optional<Failure> Create(const std::filesystem::path& path, std::size_t record_size,
                              Replacement& file, int& fd) {
  const std::filesystem::path target = FollowLinks(path);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !IsRegular(old)) return Failure{FileOp::Create, EACCES, "not a regular file"};
  // As DOS refuses to create over a file with the read-only attribute.
  if (exists && (old.st_mode & 0222) == 0) {
    return Failure{FileOp::Create, EACCES, "the file is read-only"};
  }
  // Mode bits that allow it on a read-only file system, say, do not.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return Failure{FileOp::Create, errno};
  }
  const std::string owner = RemoveLeftovers(target);
  const mode_t mode = exists ? old.st_mode & 07777 : 0644;
  std::filesystem::path temporary;
  fd = CreateTemporary(target, owner, mode, temporary);
  bool in_place = false;
  if (fd < 0 && exists &&
      (errno == EACCES || errno == EPERM || errno == EROFS ||
       (NoRoom(errno) && FullSize(target, record_size)))) {
    // The directory takes no new file: the file is rewritten where it stands.
    fd = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    in_place = true;
  }
  if (fd < 0) return Failure{FileOp::Create, errno};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !IsRegular(info)) {
    ::close(fd);
    if (!in_place) ::unlink(temporary.c_str());
    return Failure{FileOp::Create, EACCES, "not a regular file"};
  }
  if (exists && !in_place) {
    KeepOwner(fd, old);
    ::fchmod(fd, mode);  // exactly the old mode, whatever the umask
  }
  file.target = target;
  if (!in_place) file.temporary = temporary;
  file.in_place = in_place;
  return std::nullopt;
}

int SwitchInPlace(Replacement& file, int& fd, int error) {
  if (file.temporary.empty() || !NoRoom(error) || !FullSize(file.target, file.bytes.size())) {
    return error;
  }
  const int old = ::open(file.target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (old < 0) return error;
  struct stat info {};
  if (::fstat(old, &info) != 0 || !IsRegular(info)) {
    ::close(old);
    return error;
  }
  ::close(fd);
  ::unlink(file.temporary.c_str());
  file.temporary.clear();
  fd = old;
  file.in_place = true;
  file.written = file.bytes.size();
  return WriteAll(fd, file.bytes) ? 0 : errno;
}

int Finish(Replacement& file, int fd) {
  int error = 0;
  if (!file.in_place && ::fsync(fd) != 0) error = SwitchInPlace(file, fd, errno);
  if (error == 0 && file.in_place &&
      (::ftruncate(fd, static_cast<off_t>(file.written)) != 0 || ::fsync(fd) != 0)) {
    error = errno;
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

int Rename(Replacement& file) {
  if (::rename(file.temporary.c_str(), file.target.c_str()) == 0) return 0;
  const int error = errno;
  // A sticky directory lets only the file's owner replace it; a file the
  // player may write is then rewritten where it stands.
  return error == EPERM || error == EACCES ? RewriteInPlace(file) : error;
}

void RemoveTemporary(const Replacement& file) {
  if (!file.temporary.empty()) ::unlink(file.temporary.c_str());
}

void SyncDirectory(const Replacement& file) {
  const int directory =
      ::open(file.target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
}

int OpenLock(const std::filesystem::path& path) {
  const std::filesystem::path target = FollowLinks(path);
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
  return fd;
}

int TryLock(int lock) {
  for (;;) {
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return EWOULDBLOCK;
    // A network file system without locks: saved to unlocked.
    return errno == ENOLCK || errno == EINVAL ? 0 : errno;
  }
}

void CloseLock(int lock) { ::close(lock); }

std::optional<std::string> Contents(const std::filesystem::path& path, std::size_t limit,
                                    std::optional<Failure>& failure) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) failure = Failure{FileOp::Open, errno};
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !IsRegular(info)) {
    ::close(fd);
    failure = Failure{FileOp::Open, EACCES, "not a regular file"};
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
      failure = Failure{FileOp::Read, error};
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

namespace {

FileId IdOfStat(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

Kind KindOfStat(const struct stat& info) {
  return S_ISREG(info.st_mode)   ? Kind::Regular
         : S_ISDIR(info.st_mode) ? Kind::Directory
                                 : Kind::Other;
}

}  // namespace

Kind KindAt(const std::filesystem::path& path, bool follow) {
  struct stat info {};
  const int got = follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  return got == 0 ? KindOfStat(info) : Kind::Missing;
}

Kind KindOf(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? KindOfStat(info) : Kind::Missing;
}

std::optional<FileId> IdAt(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return IdOfStat(info);
}

std::optional<FileId> IdOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return IdOfStat(info);
}

int OpenFile(const std::filesystem::path& path, bool writing, bool no_follow) {
  const int flags = (writing ? O_RDWR | O_CREAT | O_TRUNC : O_RDONLY | O_NONBLOCK) | O_CLOEXEC |
                    (no_follow ? O_NOFOLLOW : 0);
  return ::open(path.c_str(), flags, 0644);
}

int CreateNew(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int Hold(int fd) {
  const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  // Where the file system has no locks, no other copy can take it either.
  if (held >= 0) ::flock(held, LOCK_EX);
  return held;
}

std::optional<Failure> RemoveUnheld(const std::filesystem::path& path) {
  struct stat there {};
  if (::lstat(path.c_str(), &there) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return Failure{FileOp::Create, errno};
  }
  if (!IsRegular(there)) return Failure{FileOp::Create, EACCES, "not a regular file"};
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return Failure{FileOp::Create, errno};
  }
  std::optional<Failure> refusal;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !IsRegular(opened)) {
    refusal = Failure{FileOp::Create, EACCES, "not a regular file"};
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    refusal = Failure{FileOp::Create, EACCES, "in use by another running copy of the game"};
  } else if (::lstat(path.c_str(), &there) == 0 && IdOfStat(there) == IdOfStat(opened) &&
             ::unlink(path.c_str()) != 0) {
    refusal = Failure{FileOp::Erase, errno};
  }
  ::close(fd);
  return refusal;
}

int Sync(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

int Remove(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int RenameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace tarvo::save_system
