#include "hosts/common/window_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <system_error>

#include "platform/utf8_path.h"

namespace tarvo {

namespace {

#ifdef _WIN32
// The C library's calls on wide names, in binary mode, not inherited by children.
using FileInfo = struct _stat64;
int StatOf(const std::filesystem::path& path, FileInfo& info) {
  return _wstat64(path.c_str(), &info);
}
int FstatOf(int fd, FileInfo& info) { return _fstat64(fd, &info); }
int OpenReading(const std::filesystem::path& path) {
  return _wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
// Creating a new name never follows a link planted there.
int CreateExclusive(const std::filesystem::path& path) {
  return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}
int SyncFile(int fd) { return _commit(fd); }
#else
using FileInfo = struct stat;
int StatOf(const std::filesystem::path& path, FileInfo& info) {
  return ::stat(path.c_str(), &info);
}
int FstatOf(int fd, FileInfo& info) { return ::fstat(fd, &info); }
// Non-blocking, so that a FIFO put there meanwhile cannot hold the start.
int OpenReading(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}
int CreateExclusive(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}
int SyncFile(int fd) { return ::fsync(fd); }
#endif

constexpr std::string_view kWidth = "width", kHeight = "height", kFullscreen = "fullscreen",
                           kVolume = "volume", kSpeak = "speak";

// The whole text must be the number: an empty value, "12x" or "+5" gives nullopt, as does a number
// outside low..high, both ends included.
std::optional<int> Number(std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// Carriage returns count as blanks, so a file with CRLF line ends parses the same.
std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The whole text of a regular file of at most kMaxSettingsBytes; nullopt
// with no problem when there is none, with the problem when it is something
// else. A link to a regular file is read, as a settings file kept elsewhere.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, std::string& problem) {
  FileInfo info{};
  if (StatOf(path, info) != 0) {
    if (errno != ENOENT) problem = std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    problem = "not a regular file";
    return std::nullopt;
  }
  const int fd = OpenReading(path);
  if (fd < 0) {
    problem = std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  if (FstatOf(fd, info) != 0 || !S_ISREG(info.st_mode)) {
    problem = "not a regular file";
  } else {
    char chunk[4096];
    for (ssize_t n;
         text.size() <= kMaxSettingsBytes && (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        problem = std::strerror(errno);
        break;
      }
      text.append(chunk, static_cast<std::size_t>(n));
    }
    if (problem.empty() && text.size() > kMaxSettingsBytes) {
      problem = "larger than " + std::to_string(kMaxSettingsBytes) + " bytes";
    }
  }
  ::close(fd);
  if (!problem.empty()) return std::nullopt;
  return text;
}

// A new file beside path with a name of its own, never through a link
// planted there; -1 with errno when none can be made.
int CreateFresh(const std::filesystem::path& path, std::filesystem::path& fresh) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
    fresh = path;
    fresh += suffix;
    const int fd = CreateExclusive(fresh);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The file a save of path replaces: the end of the links there (a settings
// file kept elsewhere stays where it is kept, its links links), which need
// not exist yet; empty with errno when the links lead nowhere.
std::filesystem::path SaveTarget(const std::filesystem::path& path) {
#ifdef _WIN32
  // Windows' links are not followed: the save replaces what is there.
  return path;
#else
  constexpr int kMostLinks = 40;  // as the kernel follows
  std::filesystem::path at = path;
  for (int links = 0; links <= kMostLinks; ++links) {
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0) return errno == ENOENT ? at : std::filesystem::path{};
    if (!S_ISLNK(info.st_mode)) return at;
    std::error_code error;
    const std::filesystem::path to = std::filesystem::read_symlink(at, error);
    if (error) {
      errno = error.value();
      return {};
    }
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
  errno = ELOOP;
  return {};
#endif
}

// A write may take just part of the text, so the rest is offered again until none is left.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::filesystem::path WindowSettingsPath(const Environment& environment) {
#ifdef _WIN32
  // Beside the records, in the user's application data.
  (void)environment;
  const std::filesystem::path folder = WindowsDataFolder();
  return folder.empty() ? folder : folder / "window.conf";
#else
  std::filesystem::path config;
  if (const auto home = environment("XDG_CONFIG_HOME");
      home && std::filesystem::path(*home).is_absolute()) {
    config = *home;
  } else if (const auto user = environment("HOME"); user && !user->empty()) {
    config = std::filesystem::path(*user) / ".config";
  } else {
    return {};
  }
  return config / "tarvo-kels" / "window.conf";
#endif
}

ParsedSettings ParseWindowSettings(std::string_view text) {
  WindowSettings s;
  int line_number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++line_number;
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    const std::string where = "line " + std::to_string(line_number);
    if (equals == std::string_view::npos) return {std::nullopt, where + " is not key=value"};
    const std::string_view key = Trimmed(line.substr(0, equals));
    const std::string_view value = Trimmed(line.substr(equals + 1));
    std::optional<int> number;
    if (key == kWidth) {
      number = s.width = Number(value, WindowSettings::kMinWidth, WindowSettings::kMaxWidth);
    } else if (key == kHeight) {
      number = s.height = Number(value, WindowSettings::kMinHeight, WindowSettings::kMaxHeight);
    } else if (key == kFullscreen) {
      number = Number(value, 0, 1);
      s.fullscreen = number == 1;
    } else if (key == kVolume) {
      number = Number(value, 0, WindowSettings::kMaxVolume);
      if (number) s.volume = *number;
    } else if (key == kSpeak) {
      number = Number(value, 0, 1);
      s.speak = number == 1;
    } else {
      continue;
    }
    if (!number) return {std::nullopt, where + ": " + std::string(key) + " out of range"};
  }
  if (s.width.has_value() != s.height.has_value()) {
    return {std::nullopt, "a width without a height or a height without a width"};
  }
  return {s, {}};
}

std::string FormatWindowSettings(const WindowSettings& s) {
  std::ostringstream out;
  out << "# Tarvo Kels: the window as it was last closed\n";
  if (s.width && s.height)
    out << kWidth << '=' << *s.width << '\n' << kHeight << '=' << *s.height << '\n';
  out << kFullscreen << '=' << (s.fullscreen ? 1 : 0) << '\n'
      << kVolume << '=' << s.volume << '\n'
      << kSpeak << '=' << (s.speak ? 1 : 0) << '\n';
  return out.str();
}

WindowSettings LoadWindowSettings(const std::filesystem::path& path, std::ostream& warnings) {
  if (path.empty()) return {};
  std::string problem;
  const std::optional<std::string> text = ReadSmallFile(path, problem);
  if (!text) {
    if (!problem.empty()) {
      warnings << "tarvo: ignoring the settings file " << Utf8(path) << " (" << problem << ")\n";
    }
    return {};
  }
  ParsedSettings parsed = ParseWindowSettings(*text);
  if (parsed.settings) return *parsed.settings;
  warnings << "tarvo: ignoring the damaged settings file " << Utf8(path) << " (" << parsed.problem
           << ")\n";
  return {};
}

void SaveWindowSettings(const std::filesystem::path& path, const WindowSettings& settings,
                        std::ostream& warnings) {
  if (path.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  const std::filesystem::path target = SaveTarget(path);
  if (target.empty()) {
    const int why = errno;
    warnings << "tarvo: cannot write the settings file " << Utf8(path) << ": " << std::strerror(why)
             << "\n";
    return;
  }
  // A link's folder is not made: it may be one not mounted now.
  std::filesystem::path fresh;
  const int fd = CreateFresh(target, fresh);
  if (fd < 0) {
    const int why = errno;
    warnings << "tarvo: cannot write the settings file " << Utf8(target) << ": "
             << std::strerror(why) << "\n";
    return;
  }
  int failure = WriteAll(fd, FormatWindowSettings(settings)) && SyncFile(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    warnings << "tarvo: cannot write the settings file " << Utf8(fresh) << ": "
             << std::strerror(failure) << "\n";
    std::filesystem::remove(fresh, error);
    return;
  }
  std::filesystem::rename(fresh, target, error);
  if (error) {
    warnings << "tarvo: cannot write the settings file " << Utf8(target) << ": " << error.message()
             << "\n";
    std::filesystem::remove(fresh, error);
  }
}

float VolumeGain(int volume) {
  // Volumes outside 0..100 are clamped first. 50 becomes 0.5 and then a gain of 0.25.
  const float v = static_cast<float>(std::clamp(volume, 0, WindowSettings::kMaxVolume)) /
                  WindowSettings::kMaxVolume;
  return v * v;
}

WindowSettings Overridden(WindowSettings settings, const WindowOverrides& overrides) {
  if (overrides.scale) {
    settings.width = 640 * *overrides.scale;
    settings.height = 480 * *overrides.scale;
    settings.fullscreen = false;
  }
  if (overrides.fullscreen) settings.fullscreen = true;
  if (overrides.volume) settings.volume = *overrides.volume;
  if (overrides.speak) settings.speak = *overrides.speak;
  return settings;
}

}  // namespace tarvo
