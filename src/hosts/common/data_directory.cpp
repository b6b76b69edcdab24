#include "hosts/common/data_directory.h"

#ifdef _WIN32
#include <shlobj.h>
#include <windows.h>

#include <cstdint>

#include "platform/windows_error.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace tarvo {

std::optional<std::string> ProcessEnvironment(std::string_view name) {
  // A string_view need not end in a zero byte, which getenv requires, hence the copy. An unset
  // variable gives nullopt, an empty one an empty string.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::filesystem::path ChooseDataDirectory(const std::optional<std::filesystem::path>& given,
                                          bool window, const Environment& environment) {
  if (given) return *given;
  if (!window) return ".";
#ifdef _WIN32
  (void)environment;
  return WindowsDataFolder();
#else
  // A relative XDG_DATA_HOME is invalid and is ignored, as the base directory rules ask.
  if (const auto data_home = environment("XDG_DATA_HOME");
      data_home && std::filesystem::path(*data_home).is_absolute()) {
    return std::filesystem::path(*data_home) / "tarvo-kels";
  }
  if (const auto home = environment("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".local" / "share" / "tarvo-kels";
  }
  return {};
#endif
}

std::optional<std::string> UnnamedDataDirectory(const std::optional<std::filesystem::path>& given,
                                                bool window, const Environment& environment) {
  if (given) {
    if (!given->empty()) return std::nullopt;
    return std::string("given with --data-dir: the name is empty");
  }
  if (!ChooseDataDirectory(given, window, environment).empty()) return std::nullopt;
#ifdef _WIN32
  return std::string(
      "in the user's application data: Windows names no such folder; give one "
      "with --data-dir DIR");
#else
  const auto home = environment("HOME");
  const auto data_home = environment("XDG_DATA_HOME");
  const auto said = [](const std::optional<std::string>& value, const char* otherwise) {
    return !value ? "is not set" : value->empty() ? "is empty" : otherwise;
  };
  return std::string("in the home directory: HOME ") + said(home, "is empty") +
         " and XDG_DATA_HOME " + said(data_home, "is not an absolute path") +
         "; give one with --data-dir DIR";
#endif
}

#ifdef _WIN32
std::filesystem::path WindowsDataFolder() {
  wchar_t* roaming = nullptr;
  std::filesystem::path folder;
  if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &roaming) == S_OK) {
    folder = std::filesystem::path(roaming) / L"Tarvo Kels";
  }
  CoTaskMemFree(roaming);
  return folder;
}
#endif

std::optional<std::string> PrepareDataDirectory(const std::filesystem::path& directory) {
  if (directory.empty()) return "no home directory is known (HOME is not set); use --data-dir";
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) return error.message();
  if (!std::filesystem::is_directory(directory, error)) return "it is not a directory";
  return std::nullopt;
}

#ifdef _WIN32
namespace {

// 0 when a new file of size bytes could be written to the disk in directory,
// else the errno. The file goes when its handle closes, even after a kill.
int TryCreating(const std::filesystem::path& directory, std::size_t size) {
  const std::filesystem::path probe =
      directory / (".tarvo-probe-" + std::to_string(GetCurrentProcessId()));
  const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ErrnoOf(GetLastError());
  const std::string bytes(size, '\0');
  DWORD put = 0;
  int error = 0;
  if (!WriteFile(file, bytes.data(), static_cast<DWORD>(size), &put, nullptr) || put != size ||
      !FlushFileBuffers(file)) {
    error = put != size && GetLastError() == ERROR_SUCCESS ? ENOSPC : ErrnoOf(GetLastError());
  }
  CloseHandle(file);
  return error;
}

}  // namespace

std::optional<std::string> ProblemKeeping(const std::filesystem::path& directory,
                                          std::string_view name, std::size_t size) {
  const std::filesystem::path file = directory / std::string(name);
  const DWORD attributes = GetFileAttributesW(file.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
    return std::string(name) + " there is not a regular file";
  }
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY)) return std::nullopt;
  const int error = TryCreating(directory, size);
  if (error == 0) return std::nullopt;
  // A full disk with the old file of full size, or a folder that takes no
  // new file: the save writes the file where it stands.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  const bool full_size =
      GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data) &&
      (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow) >= size;
  if (exists && (error != ENOSPC || full_size)) {
    const HANDLE old = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (old != INVALID_HANDLE_VALUE) {
      CloseHandle(old);
      return std::nullopt;
    }
  }
  return std::string("the records cannot be kept there (") + std::strerror(error) + ")";
}

bool RecordReadOnly(const std::filesystem::path& directory, std::string_view name) {
  const DWORD attributes = GetFileAttributesW((directory / std::string(name)).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         (attributes & FILE_ATTRIBUTE_READONLY);
}

#else
namespace {

// 0 when a new file of size bytes could be written to the disk in directory,
// else the errno: a file system that is full takes the name but not the bytes.
// Where the system can, the file has no name, so that nothing is left even by
// a kill.
int TryWriting(int fd, std::size_t size) {
  const std::string bytes(size, '\0');
  std::size_t put = 0;
  while (put < size) {
    const ssize_t n = ::write(fd, bytes.data() + put, size - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 ? ENOSPC : errno;
    put += static_cast<std::size_t>(n);
  }
  // A disk with delayed allocation says it is full only here.
  return ::fsync(fd) == 0 ? 0 : errno;
}

int TryCreating(const std::filesystem::path& directory, std::size_t size) {
  int fd = -1;
#ifdef O_TMPFILE
  fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const int error = TryWriting(fd, size);
    ::close(fd);
    return error;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
#endif
  const std::filesystem::path probe = directory / (".tarvo-probe-" + std::to_string(::getpid()));
  fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  const int error = TryWriting(fd, size);
  ::close(fd);
  ::unlink(probe.c_str());
  return error;
}

bool ReadOnly(const struct stat& info) {
  return S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0;
}

}  // namespace

std::optional<std::string> ProblemKeeping(const std::filesystem::path& directory,
                                          std::string_view name, std::size_t size) {
  const std::filesystem::path file = directory / std::string(name);
  struct stat info {};
  const bool exists = ::stat(file.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) return std::string(name) + " there is not a regular file";
  if (exists && ReadOnly(info)) return std::nullopt;
  // A linked record file is saved beside its target.
  std::error_code ignored;
  const std::filesystem::path home =
      exists ? std::filesystem::canonical(file, ignored).parent_path() : directory;
  const int error = TryCreating(home.empty() ? directory : home, size);
  if (error == 0) return std::nullopt;
  // A shared score file in a directory that takes no new file, or one of full
  // size on a full disk, is saved in place.
  const bool no_room = error == ENOSPC || error == EDQUOT;
  if (exists && (!no_room || info.st_size >= static_cast<off_t>(size))) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return std::nullopt;
    }
  }
  return std::string("the records cannot be kept there (") + std::strerror(error) + ")";
}

bool RecordReadOnly(const std::filesystem::path& directory, std::string_view name) {
  struct stat info {};
  return ::stat((directory / std::string(name)).c_str(), &info) == 0 && ReadOnly(info);
}

#endif

}  // namespace tarvo
