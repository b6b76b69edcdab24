#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/data_directory.h"
#include "hosts/common/window_settings.h"
#include "hosts/headless/headless_host.h"
#include "media/record_file.h"
#include "platform/machine.h"
#include "platform/utf8_path.h"
#include "play/program.h"

#ifdef TARVO_WINDOW
#include "hosts/window/window_host.h"
#endif

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

namespace {

struct Options {
  bool headless = false;
  std::optional<std::uint32_t> seed;
  std::optional<std::string> mouse;
  tarvo::Adapter adapter = tarvo::Adapter::Vga;
  std::size_t heap = tarvo::MachineConfig{}.heap_bytes;
  std::optional<std::string> trace;
  std::optional<std::string> audio;
  bool stats = false;
  std::optional<std::string> data_dir;  // UTF-8
  tarvo::WindowOverrides window;
};

// Exit code when the records have nowhere to go: DOS's "path not found".
constexpr int kDataDirectoryUnusable = 3;

constexpr const char* kUsage =
    "Usage: tarvo [--data-dir DIR] [--fullscreen] [--scale N] [--volume 0..100]\n"
    "             [--mouse none|2|3] [--seed N] [--adapter NAME] [--heap BYTES] [--stats]\n"
#ifdef TARVO_SPEECH
    "             [--speak | --no-speak]\n"
#endif
    "       tarvo --headless [--data-dir DIR] [--mouse none|2|3] [--seed N] [--adapter NAME]\n"
    "             [--heap BYTES] [--trace FILE] [--audio FILE.wav]\n";

constexpr const char* kPlaying =
    "Playing: the squares light up and sound; repeat them with the keypad 7 8 4 5\n"
    "(the top-row digits work too) or by clicking them. During a game: S sound on/off,\n"
    "M mouse, Q quit, B boss screen (type EXIT to come back). A mouse that is found\n"
    "is answered with its buttons: left yes, right no; in mouse play the left button\n"
    "plays and the others open the options. Alt+Enter or F11: fullscreen.\n"
#ifdef TARVO_SPEECH
    "--speak reads the questions, the score and each new screen out through\n"
    "speech-dispatcher, in later runs too, until --no-speak.\n"
#endif
    "\n"
#ifdef _WIN32
    "Records: tarvo1.hgh in the data directory, %APPDATA%\\Tarvo Kels unless\n"
    "--data-dir is given; headless, the current directory. The window's size and the\n"
    "volume are remembered beside them in window.conf.\n";
#else
    "Records: tarvo1.hgh in the data directory, ~/.local/share/tarvo-kels\n"
    "($XDG_DATA_HOME/tarvo-kels) unless --data-dir is given; headless, the current\n"
    "directory. The window's size and the volume are remembered in\n"
    "~/.config/tarvo-kels/window.conf. More in man tarvo.\n";
#endif

// The options with their argument names, without the parser's own notes.
class PlainHelp : public CLI::Formatter {
 public:
  PlainHelp() { column_width(22); }
  std::string make_usage(const CLI::App*, std::string) const override {
    return std::string("\n") + kUsage;
  }
  std::string make_option_opts(const CLI::Option* option) const override {
    return option->get_type_size() == 0 ? "" : " " + option->get_type_name();
  }
};

int ButtonCount(const std::string& mouse) { return mouse == "none" ? 0 : std::stoi(mouse); }

tarvo::MachineConfig MakeConfig(const Options& o, const std::filesystem::path& directory) {
  tarvo::MachineConfig config;
  config.directory = directory;
  config.adapter = o.adapter;
  config.mouse_buttons = ButtonCount(o.mouse.value_or(o.headless ? "none" : "2"));
  config.heap_bytes = o.heap;
  config.seed = o.seed;
  return config;
}

// The data directory, ready; nullopt once the host has been told why it cannot be.
std::optional<std::filesystem::path> DataDirectory(const Options& o, tarvo::Host& host) {
  std::optional<std::filesystem::path> given;
  if (o.data_dir) given = tarvo::PathFromUtf8(*o.data_dir);
  if (const auto unnamed =
          tarvo::UnnamedDataDirectory(given, !o.headless, tarvo::ProcessEnvironment)) {
    host.ReportFatal("cannot use the data directory " + *unnamed);
    return std::nullopt;
  }
  std::filesystem::path directory =
      tarvo::ChooseDataDirectory(given, !o.headless, tarvo::ProcessEnvironment);
  // A directory that is there but keeps nothing is told now, not after a whole evening's play.
  auto problem = tarvo::PrepareDataDirectory(directory);
  if (!problem) {
    problem = tarvo::ProblemKeeping(directory, tarvo::kRecordFileName, tarvo::kRecordFileSize);
  }
  if (problem) {
    host.ReportFatal("cannot use the data directory " + tarvo::Utf8(directory) + ": " + *problem);
    return std::nullopt;
  }
  // As on a DOS disk, a read-only record file is played with and fails the save.
  if (tarvo::RecordReadOnly(directory, tarvo::kRecordFileName)) {
    std::filesystem::path shown = std::filesystem::absolute(directory).lexically_normal();
    if (!shown.has_filename()) shown = shown.parent_path();
    host.ReportProblem(std::string(tarvo::kRecordFileName) + " in " + tarvo::Utf8(shown) +
                       " is read-only: the game plays with the records it holds, but new "
                       "records cannot be kept");
  }
  return directory;
}

int RunHeadless(const Options& o) {
#ifdef SIGPIPE
  // A reader that goes away costs the trace, not the run and its records.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  tarvo::EndInputOnStopSignals();
  std::ofstream trace_file;
  if (o.trace) {
    // Binary: a line ends in LF on every system.
    trace_file.open(tarvo::PathFromUtf8(*o.trace), std::ios::binary);
    if (!trace_file) {
      std::cerr << "tarvo: cannot write the trace file " << *o.trace << "\n";
      return 2;
    }
  }
  tarvo::FdLineSource input(0);
  tarvo::HeadlessOptions options;
  if (o.audio) options.audio = tarvo::PathFromUtf8(*o.audio);
  tarvo::HeadlessHost host(input, o.trace ? trace_file : std::cout, std::cerr, options);
  const auto directory = DataDirectory(o, host);
  if (!directory) return kDataDirectoryUnusable;
  tarvo::Machine machine(host, MakeConfig(o, *directory));
  return host.Finish(tarvo::RunProgram(machine));
}

int RunWindow([[maybe_unused]] const Options& o) {
#ifdef TARVO_WINDOW
  const std::filesystem::path settings_path = tarvo::WindowSettingsPath(tarvo::ProcessEnvironment);
  const tarvo::WindowSettings kept = tarvo::LoadWindowSettings(settings_path, std::cerr);
  tarvo::WindowHost host(
      tarvo::WindowOptions{.stats = o.stats, .settings = Overridden(kept, o.window), .kept = kept});
  const auto directory = DataDirectory(o, host);
  if (!directory) {
    host.Finish(kDataDirectoryUnusable);
    return kDataDirectoryUnusable;
  }
  tarvo::Machine machine(host, MakeConfig(o, *directory));
  const int code = tarvo::RunProgram(machine);
  host.Finish(code);
  if (const auto remembered = host.Remembered()) {
    tarvo::SaveWindowSettings(settings_path, *remembered, std::cerr);
  }
  return code;
#else
  std::cerr << "tarvo: this build has no window; run it with --headless\n";
  return 2;
#endif
}

#ifdef _WIN32
// The command line as UTF-8, whatever the system's narrow code page.
std::vector<std::string> Utf8Arguments() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(tarvo::Utf8(std::filesystem::path(wide[i])));
  LocalFree(wide);
  return arguments;
}

// A window program has no console: started from one, it writes to that
// console where nothing else was given. The trace and standard output end
// lines in LF, as on every other system.
void SetUpStandardStreams() {
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    if (_fileno(stdout) < 0 || _get_osfhandle(_fileno(stdout)) < 0) {
      std::freopen("CONOUT$", "w", stdout);
    }
    if (_fileno(stderr) < 0 || _get_osfhandle(_fileno(stderr)) < 0) {
      std::freopen("CONOUT$", "w", stderr);
    }
  }
  _setmode(_fileno(stdout), _O_BINARY);
  // The host drops a CR itself; the C library's text mode would wait for the byte after one.
  _setmode(_fileno(stdin), _O_BINARY);
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  SetUpStandardStreams();
  std::vector<std::string> arguments = Utf8Arguments();
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  argc = static_cast<int>(pointers.size());
  pointers.push_back(nullptr);
  argv = pointers.data();
#endif
  CLI::App app{"Tarvo Kels: a memory game of four coloured squares, as on an old PC.", "tarvo"};
  app.formatter(std::make_shared<PlainHelp>());
  app.footer(kPlaying);
  Options o;
  app.add_option("--data-dir", o.data_dir, "Keep the records in DIR (created when missing)")
      ->type_name("DIR");
  app.add_option("--mouse", o.mouse, "The mouse the game finds (window 2 buttons, headless none)")
      ->check(CLI::IsMember({"none", "2", "3"}).description(""))
      ->type_name("none|2|3");
  app.add_option("--seed", o.seed, "Seed the random sequence with N")->type_name("N");
  const std::map<std::string, tarvo::Adapter> adapters = {
      {"vga", tarvo::Adapter::Vga},           {"ega", tarvo::Adapter::Ega},
      {"ega64", tarvo::Adapter::Ega64},       {"cga", tarvo::Adapter::Cga},
      {"hercules", tarvo::Adapter::Hercules}, {"none", tarvo::Adapter::None}};
  std::string adapter = "vga";
  app.add_option("--adapter", adapter, "Display card found: vga ega ega64 cga hercules none")
      ->check(CLI::IsMember(adapters).description(""))
      ->type_name("NAME");
  // A budget, not memory taken at the start; a range of plain byte counts.
  constexpr std::size_t kMostHeap = std::size_t{1} << 30;
  app.add_option("--heap", o.heap, "Memory of the emulated PC (default 16 MiB, at most 1 GiB)")
      ->check(CLI::Range(std::size_t{1}, kMostHeap).description(""))
      ->type_name("BYTES");
  auto* fullscreen =
      app.add_flag("--fullscreen", o.window.fullscreen, "Start in fullscreen, this run only");
  auto* scale =
      app.add_option("--scale", o.window.scale, "Start in a window N times 640x480, this run only")
          ->check(CLI::Range(1, 8).description(""))
          ->type_name("N");
  auto* volume = app.add_option("--volume", o.window.volume, "Sound volume, kept (default 100)")
                     ->check(CLI::Range(0, tarvo::WindowSettings::kMaxVolume).description(""))
                     ->type_name("0..100");
#ifdef TARVO_SPEECH
  // Remembered like the volume, until the other one is given.
  auto* speak = app.add_flag_callback(
      "--speak", [&o] { o.window.speak = true; }, "Read the screen out (speech-dispatcher), kept");
  auto* no_speak = app.add_flag_callback(
      "--no-speak", [&o] { o.window.speak = false; }, "Stop reading the screen out, kept");
  speak->excludes(no_speak);
#endif
  auto* stats = app.add_flag("--stats", o.stats, "Window: print pause timings at the end");
  auto* headless =
      app.add_flag("--headless", o.headless, "No window: virtual clock, commands in, trace out");
  auto* trace =
      app.add_option("--trace", o.trace, "Headless: write the trace to FILE")->type_name("FILE");
  auto* audio = app.add_option("--audio", o.audio, "Headless: write the sound to FILE.wav")
                    ->type_name("FILE.wav");
  trace->needs(headless);
  audio->needs(headless);
  for (auto* window_only : {fullscreen, scale, volume, stats}) window_only->excludes(headless);
#ifdef TARVO_SPEECH
  for (auto* window_only : {speak, no_speak}) window_only->excludes(headless);
#endif
  app.set_help_flag("-h,--help", "This help");
  app.set_version_flag("--version", std::string("tarvo ") + TARVO_VERSION, "The version");
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "tarvo: " << e.what() << "\n" << kUsage << "More: tarvo --help\n";
    return 2;
  }
  o.adapter = adapters.at(adapter);
  return o.headless ? RunHeadless(o) : RunWindow(o);
}
