// The record save's steps on Windows (see save_system.h). Handles become the
// C library's descriptors, which the DOS device writes and closes. No name is
// ever opened through a link or junction: every open asks for the reparse
// point itself and refuses one.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/save_names.h"
#include "platform/save_system.h"
#include "platform/windows_error.h"

namespace tarvo::save_system {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int LastErrno() { return ErrnoOf(GetLastError()); }

// A regular file: not a directory, a device nor a link or junction.
bool IsRegular(HANDLE file) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return GetFileType(file) == FILE_TYPE_DISK &&
         GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) &&
         (tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// path opened as it is, never through a reparse point; INVALID_HANDLE_VALUE
// with the last error set, ERROR_CANT_RESOLVE_FILENAME for anything but a
// regular file.
HANDLE OpenRegular(const std::filesystem::path& path, DWORD access, DWORD disposition,
                   DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  const HANDLE file = CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                                  attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE || IsRegular(file)) return file;
  CloseHandle(file);
  SetLastError(ERROR_CANT_RESOLVE_FILENAME);
  return INVALID_HANDLE_VALUE;
}

// The descriptor that owns file from now on; -1 (file closed) when none is left.
int Descriptor(HANDLE file, int flags) {
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), flags | _O_BINARY);
  if (fd < 0) CloseHandle(file);
  return fd;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// What is at path, without following a reparse point there.
struct Found {
  bool exists = false;
  DWORD attributes = 0;
  std::uint64_t size = 0;
};

Found Look(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return {};
  return {true, data.dwFileAttributes,
          static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow};
}

constexpr DWORD kNotRegular =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

bool WriteAll(HANDLE file, const std::string& bytes) {
  std::size_t put = 0;
  while (put < bytes.size()) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(put);
    DWORD n = 0;
    if (!WriteFile(file, bytes.data() + put, static_cast<DWORD>(bytes.size() - put), &n, &at)) {
      errno = LastErrno();
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    put += n;
  }
  return true;
}

// The file ends at length and is on the disk.
bool CutAndFlush(HANDLE file, std::size_t length) {
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(length);
  if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file) ||
      !FlushFileBuffers(file)) {
    errno = LastErrno();
    return false;
  }
  return true;
}

using save_names::IsTemporaryOf;
using save_names::kUnlistedNames;
using save_names::TemporaryName;

// Removes one temporary name left by a copy that is gone: a living copy holds
// its own open, shared with nobody who would delete it. A link or junction
// planted there goes itself, never followed; a directory stays.
void RemoveIfLeftover(const std::filesystem::path& path) {
  const Found found = Look(path);
  if (!found.exists) return;
  if (found.attributes & FILE_ATTRIBUTE_DIRECTORY) {
    if (found.attributes & FILE_ATTRIBUTE_REPARSE_POINT) RemoveDirectoryW(path.c_str());
    return;
  }
  DeleteFileW(path.c_str());
}

// Temporary names of target's replacements left by copies that are gone, and
// the name this copy's own takes: its process number where the directory can
// be listed, else "0".
std::string RemoveLeftovers(const std::filesystem::path& target) {
  const std::u8string base = target.filename().u8string();
  const std::string_view base_text(reinterpret_cast<const char*>(base.data()), base.size());
  std::error_code error;
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), error)) {
    const std::u8string name = entry.path().filename().u8string();
    if (IsTemporaryOf(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()),
                      base_text)) {
      found.push_back(entry.path());
    }
  }
  if (error) {
    for (int attempt = 0; attempt < kUnlistedNames; ++attempt) {
      RemoveIfLeftover(TemporaryName(target, "0", attempt));
    }
    return "0";
  }
  for (const std::filesystem::path& path : found) RemoveIfLeftover(path);
  return std::to_string(GetCurrentProcessId());
}

// A new name of this copy's own beside target, created and held: shared for
// reading only, so that no other copy deletes it while this one lives.
HANDLE CreateTemporary(const std::filesystem::path& target, std::string_view owner,
                       std::filesystem::path& temporary) {
  const int attempts = owner == "0" ? kUnlistedNames : 100;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    temporary = TemporaryName(target, owner, attempt);
    // CREATE_NEW fails on anything there, a link included: nothing is followed.
    const HANDLE file =
        CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    const DWORD why = GetLastError();
    if (why != ERROR_FILE_EXISTS && why != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

bool FullSize(const std::filesystem::path& path, std::size_t size) {
  const Found found = Look(path);
  return found.exists && (found.attributes & kNotRegular) == 0 && found.size >= size;
}

// The replacement's bytes over the target itself, cut to their length and on
// the disk; 0 or the errno of the step that failed.
int RewriteInPlace(Replacement& file) {
  const HANDLE old = OpenRegular(file.target, GENERIC_WRITE, OPEN_EXISTING);
  if (old == INVALID_HANDLE_VALUE) return LastErrno();
  file.in_place = true;
  file.written = file.bytes.size();
  const int error = WriteAll(old, file.bytes) && CutAndFlush(old, file.bytes.size()) ? 0 : errno;
  CloseHandle(old);
  return error;
}

// Renaming over a file that another program (a virus scanner, an indexer)
// has open for a moment is refused; a few tries over a second get past it.
bool MoveOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const DWORD why = GetLastError();
    if (attempt == 20 || (why != ERROR_ACCESS_DENIED && why != ERROR_SHARING_VIOLATION)) {
      SetLastError(why);
      return false;
    }
    Sleep(50);
  }
}

}  // namespace

std::optional<Failure> Create(const std::filesystem::path& path, std::size_t record_size,
                              Replacement& file, int& fd) {
  const std::filesystem::path& target = path;
  const Found old = Look(target);
  if (old.exists && (old.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return Failure{FileOp::Create, EACCES, "a link or junction, which is not followed"};
  }
  if (old.exists && (old.attributes & kNotRegular)) {
    return Failure{FileOp::Create, EACCES, "not a regular file"};
  }
  // As DOS refuses to create over a file with the read-only attribute.
  if (old.exists && (old.attributes & FILE_ATTRIBUTE_READONLY)) {
    return Failure{FileOp::Create, EACCES, "the file is read-only"};
  }
  if (old.exists) {
    const HANDLE probe = OpenRegular(target, GENERIC_WRITE, OPEN_EXISTING);
    if (probe == INVALID_HANDLE_VALUE) return Failure{FileOp::Create, LastErrno()};
    CloseHandle(probe);
  }
  const std::string owner = RemoveLeftovers(target);
  std::filesystem::path temporary;
  HANDLE handle = CreateTemporary(target, owner, temporary);
  bool in_place = false;
  if (handle == INVALID_HANDLE_VALUE && old.exists) {
    const int error = LastErrno();
    if (error == EACCES || error == EPERM || error == EROFS ||
        (NoRoom(error) && FullSize(target, record_size))) {
      // The directory takes no new file: the file is rewritten where it stands.
      handle = OpenRegular(target, GENERIC_WRITE, OPEN_EXISTING);
      in_place = true;
    }
  }
  if (handle == INVALID_HANDLE_VALUE) return Failure{FileOp::Create, LastErrno()};
  fd = Descriptor(handle, _O_WRONLY);
  if (fd < 0) {
    const int error = errno;
    if (!in_place) DeleteFileW(temporary.c_str());
    return Failure{FileOp::Create, error};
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
  const HANDLE old = OpenRegular(file.target, GENERIC_WRITE, OPEN_EXISTING);
  if (old == INVALID_HANDLE_VALUE) return error;
  const int old_fd = Descriptor(old, _O_WRONLY);
  if (old_fd < 0) return error;
  ::_close(fd);
  DeleteFileW(file.temporary.c_str());
  file.temporary.clear();
  fd = old_fd;
  file.in_place = true;
  file.written = file.bytes.size();
  return WriteAll(old, file.bytes) ? 0 : errno;
}

int Finish(Replacement& file, int fd) {
  int error = 0;
  if (!file.in_place && !FlushFileBuffers(HandleOf(fd))) {
    error = SwitchInPlace(file, fd, LastErrno());
  }
  if (error == 0 && file.in_place && !CutAndFlush(HandleOf(fd), file.written)) error = errno;
  if (::_close(fd) != 0 && error == 0) error = errno;
  return error;
}

int Rename(Replacement& file) {
  if (MoveOver(file.temporary, file.target)) return 0;
  const int error = LastErrno();
  // A folder where this user may write files but not replace them: a file
  // the player may write is rewritten where it stands.
  return error == EACCES ? RewriteInPlace(file) : error;
}

void RemoveTemporary(const Replacement& file) {
  if (!file.temporary.empty()) DeleteFileW(file.temporary.c_str());
}

// MOVEFILE_WRITE_THROUGH has put the new name on the disk already.
void SyncDirectory(const Replacement&) {}

int OpenLock(const std::filesystem::path& path) {
  // A folder cannot be locked on Windows; a lock file beside the records,
  // which keeps its identity across saves, can. Hidden: it is no record.
  std::filesystem::path name = path;
  name += ".lock";
  const HANDLE lock =
      OpenRegular(name, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN);
  if (lock != INVALID_HANDLE_VALUE) return Descriptor(lock, _O_RDWR);
  // Where no lock file can be made every save is in place: the file itself.
  const HANDLE file = OpenRegular(path, GENERIC_READ, OPEN_EXISTING);
  return file == INVALID_HANDLE_VALUE ? -1 : Descriptor(file, _O_RDONLY);
}

int TryLock(int lock) {
  OVERLAPPED whole{};
  if (LockFileEx(HandleOf(lock), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                 &whole)) {
    return 0;
  }
  const DWORD why = GetLastError();
  if (why == ERROR_LOCK_VIOLATION || why == ERROR_IO_PENDING) return EWOULDBLOCK;
  // A network share without locks: saved to unlocked.
  return why == ERROR_NOT_SUPPORTED || why == ERROR_INVALID_FUNCTION ? 0 : ErrnoOf(why);
}

void CloseLock(int lock) { ::_close(lock); }

std::optional<std::string> Contents(const std::filesystem::path& path, std::size_t limit,
                                    std::optional<Failure>& failure) {
  const HANDLE file = OpenRegular(path, GENERIC_READ, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD why = GetLastError();
    if (why == ERROR_CANT_RESOLVE_FILENAME) {
      failure = Failure{FileOp::Open, EACCES, "not a regular file"};
    } else if (why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND) {
      failure = Failure{FileOp::Open, ErrnoOf(why)};
    }
    return std::nullopt;
  }
  std::string bytes(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    DWORD n = 0;
    if (!ReadFile(file, bytes.data() + got, static_cast<DWORD>(limit - got), &n, nullptr)) {
      failure = Failure{FileOp::Read, LastErrno()};
      CloseHandle(file);
      return std::nullopt;
    }
    if (n == 0) break;
    got += n;
  }
  CloseHandle(file);
  bytes.resize(got);
  return bytes;
}

namespace {

// Far past any data: Windows' byte locks keep others from the bytes they cover.
constexpr DWORD kHoldOffsetHigh = 0x7fffffff;

bool HoldRange(HANDLE file, DWORD flags) {
  OVERLAPPED beyond{};
  beyond.OffsetHigh = kHoldOffsetHigh;
  return LockFileEx(file, flags, 0, 1, 0, &beyond) != 0;
}

std::optional<FileId> IdOfHandle(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber,
                static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// What is at path itself, a reparse point not followed; for its identity.
HANDLE OpenItself(const std::filesystem::path& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

Kind KindAt(const std::filesystem::path& path, bool) {
  const Found found = Look(path);
  if (!found.exists) return Kind::Missing;
  if (found.attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) return Kind::Other;
  return found.attributes & FILE_ATTRIBUTE_DIRECTORY ? Kind::Directory : Kind::Regular;
}

Kind KindOf(int fd) {
  const HANDLE file = HandleOf(fd);
  if (file == INVALID_HANDLE_VALUE) return Kind::Missing;
  if (IsRegular(file)) return Kind::Regular;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) &&
                 (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                 !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
             ? Kind::Directory
             : Kind::Other;
}

std::optional<FileId> IdAt(const std::filesystem::path& path) {
  const HANDLE file = OpenItself(path);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileId> id = IdOfHandle(file);
  CloseHandle(file);
  return id;
}

std::optional<FileId> IdOf(int fd) { return IdOfHandle(HandleOf(fd)); }

// No link is followed on Windows, whatever no_follow says.
int OpenFile(const std::filesystem::path& path, bool writing, bool) {
  const HANDLE file = OpenRegular(path, writing ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                  writing ? OPEN_ALWAYS : OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) {
    errno = GetLastError() == ERROR_CANT_RESOLVE_FILENAME ? EACCES : LastErrno();
    return -1;
  }
  if (writing && !CutAndFlush(file, 0)) {
    CloseHandle(file);
    return -1;
  }
  return Descriptor(file, writing ? _O_RDWR : _O_RDONLY);
}

int CreateNew(const std::filesystem::path& path) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = LastErrno();
    return -1;
  }
  return Descriptor(file, _O_RDWR);
}

int Hold(int fd) {
  HANDLE held = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), HandleOf(fd), GetCurrentProcess(), &held, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    errno = LastErrno();
    return -1;
  }
  // Where the file system has no locks, no other copy can take it either.
  HoldRange(held, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY);
  return Descriptor(held, _O_RDONLY);
}

std::optional<Failure> RemoveUnheld(const std::filesystem::path& path) {
  const Found there = Look(path);
  if (!there.exists) return std::nullopt;
  if (there.attributes & kNotRegular) return Failure{FileOp::Create, EACCES, "not a regular file"};
  const HANDLE file = OpenRegular(path, GENERIC_READ, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD why = GetLastError();
    if (why == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (why == ERROR_CANT_RESOLVE_FILENAME) {
      return Failure{FileOp::Create, EACCES, "not a regular file"};
    }
    return Failure{FileOp::Create, ErrnoOf(why)};
  }
  std::optional<Failure> refusal;
  if (!HoldRange(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY)) {
    refusal = Failure{FileOp::Create, EACCES, "in use by another running copy of the game"};
  } else if (IdAt(path) == IdOfHandle(file) && !DeleteFileW(path.c_str())) {
    refusal = Failure{FileOp::Erase, LastErrno()};
  }
  CloseHandle(file);
  return refusal;
}

int Sync(int fd) { return FlushFileBuffers(HandleOf(fd)) ? 0 : LastErrno(); }

int Remove(const std::filesystem::path& path) {
  return DeleteFileW(path.c_str()) ? 0 : LastErrno();
}

int RenameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveOver(from, to) ? 0 : LastErrno();
}

}  // namespace tarvo::save_system
