#include "hosts/common/window_settings.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tarvo {

namespace {

constexpr std::string_view kWidth = "width", kHeight = "height", kFullscreen = "fullscreen",
                           kVolume = "volume";

std::optional<int> Number(std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::filesystem::path WindowSettingsPath(const Environment& environment) {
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
      number = s.width = Number(value, WindowSettings::kMinWidth, WindowSettings::kMaxSide);
    } else if (key == kHeight) {
      number = s.height = Number(value, WindowSettings::kMinHeight, WindowSettings::kMaxSide);
    } else if (key == kFullscreen) {
      number = Number(value, 0, 1);
      s.fullscreen = number == 1;
    } else if (key == kVolume) {
      number = Number(value, 0, WindowSettings::kMaxVolume);
      if (number) s.volume = *number;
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
  out << kFullscreen << '=' << (s.fullscreen ? 1 : 0) << '\n' << kVolume << '=' << s.volume << '\n';
  return out.str();
}

WindowSettings LoadWindowSettings(const std::filesystem::path& path, std::ostream& warnings) {
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  ParsedSettings parsed = ParseWindowSettings(text.str());
  if (parsed.settings) return *parsed.settings;
  warnings << "tarvo: ignoring the damaged settings file " << path.string() << " ("
           << parsed.problem << ")\n";
  return {};
}

void SaveWindowSettings(const std::filesystem::path& path, const WindowSettings& settings,
                        std::ostream& warnings) {
  if (path.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  std::filesystem::path fresh = path;
  fresh += ".new";
  {
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    out << FormatWindowSettings(settings);
    out.flush();
    if (!out) {
      warnings << "tarvo: cannot write the settings file " << fresh.string() << "\n";
      return;
    }
  }
  std::filesystem::rename(fresh, path, error);
  if (error) {
    warnings << "tarvo: cannot write the settings file " << path.string() << ": " << error.message()
             << "\n";
    std::filesystem::remove(fresh, error);
  }
}

float VolumeGain(int volume) {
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
  return settings;
}

}  // namespace tarvo
