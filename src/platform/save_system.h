#pragma once

// What the record save asks of the system: the lock around a save, the file's
// contents read apart, and a replacement that takes a name's place whole or
// not at all. Files (files.cpp) keeps the DOS rules around these steps: the
// pending error, the injected faults, the reports, the bounded wait for the
// lock. save_posix.cpp does the steps on a POSIX system. Another system's
// file, built in its place, provides every function below with the same
// results: errors as errno numbers (the DOS device maps them), descriptors
// that the DOS device can write(), fsync() and close(), a lock as an int of
// its own, and the same ways out where directories, locks or disks refuse:
// the in-place rewrite, a lock that locks nothing counted as taken, no
// temporary left by a save that failed and none kept from a copy that is gone.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"

namespace tarvo::save_system {

// A full disk or an exhausted quota (Windows says both as ENOSPC).
inline bool NoRoom(int error) {
#ifdef EDQUOT
  if (error == EDQUOT) return true;
#endif
  return error == ENOSPC;
}

// The step that failed, the system's error number, and the words to report
// where they are not the system's own for that number.
struct Failure {
  FileOp op;
  int error;
  const char* reason = nullptr;
};

// A file being written to take the place of another.
struct Replacement {
  std::filesystem::path target;     // what it replaces, links followed
  std::filesystem::path temporary;  // renamed over target when whole; empty once in place
  bool in_place = false;            // written over target itself
  std::size_t written = 0;
  std::string bytes;  // what a replacement by rename holds, should it have to be written in place
};

// The replacement of path (see Files::Replace), opened for writing as fd;
// record_size is what must fit over the old file where no new one can be made.
std::optional<Failure> Create(const std::filesystem::path& path, std::size_t record_size,
                              Replacement& file, int& fd);
// A write or the flush of a replacement by rename found no room: where the old
// file is of full size, fd becomes it with every byte so far written over it.
// 0 once it is, else the error to report.
int SwitchInPlace(Replacement& file, int& fd, int error);
// The replacement whole on the disk (an in-place one cut to its length), and
// fd closed: 0 or the error of the step that failed.
int Finish(Replacement& file, int fd);
// The temporary in the target's place; where the directory lets only the
// owner replace it, the target rewritten in place. 0 or the error.
int Rename(Replacement& file);
void RemoveTemporary(const Replacement& file);
// The new name on the disk too.
void SyncDirectory(const Replacement& file);

// What every copy locks around a save of path (see Files::Lock): -1 where
// nothing can be had.
int OpenLock(const std::filesystem::path& path);
// Without waiting: 0 once held (or where the system locks nothing), EWOULDBLOCK
// while another copy holds it, else the error.
int TryLock(int lock);
void CloseLock(int lock);

// Up to limit bytes of path: nullopt and no failure when there is no such file.
std::optional<std::string> Contents(const std::filesystem::path& path, std::size_t limit,
                                    std::optional<Failure>& failure);

// The DOS device's plain files (files.cpp): what its opens, own files,
// erases and renames ask of the system. Failures set errno.

// A file's identity on its disk: device and inode, or volume and file index.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileId&) const = default;
};
enum class Kind { Missing, Regular, Directory, Other };
// What path is, a link followed when follow is true (never on Windows, where a
// link or junction is Other); Missing too when it cannot be looked at.
Kind KindAt(const std::filesystem::path& path, bool follow);
Kind KindOf(int fd);
// The identity of path itself (a link's own); nullopt when nothing is there.
std::optional<FileId> IdAt(const std::filesystem::path& path);
std::optional<FileId> IdOf(int fd);
// path opened for reading (never blocking on a FIFO), or for writing, created
// when missing and emptied; no_follow refuses a link there. -1 on failure.
int OpenFile(const std::filesystem::path& path, bool writing, bool no_follow);
// A new file at path, never made through a link, for reading and writing by
// this user alone; -1 on failure.
int CreateNew(const std::filesystem::path& path);
// A second descriptor of fd that holds the file for this copy until it is
// closed, so that RemoveUnheld in another copy leaves it; -1 on failure.
int Hold(int fd);
// Frees the name of a regular file that no running copy holds. A link, FIFO,
// directory or device there is never opened, and stays.
std::optional<Failure> RemoveUnheld(const std::filesystem::path& path);
// 0 or the error: the file's bytes on the disk; the name gone; from renamed
// over to, which it replaces.
int Sync(int fd);
int Remove(const std::filesystem::path& path);
int RenameFile(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tarvo::save_system
