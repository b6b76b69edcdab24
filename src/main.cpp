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

#include "hosts/common/window_settings.h"
#include "hosts/headless/headless_host.h"
#include "platform/machine.h"
#include "platform/utf8_path.h"
#include "play/program.h"
#include "start/run_setup.h"

#if defined(TARVO_WINDOW_MODULE)
#include <dlfcn.h>

#include "start/window_module.h"
#elif defined(TARVO_WINDOW)
#include "start/window_run.h"
#endif

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

namespace {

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
  // A flag takes no value and has type size 0, so nothing follows its name; an option shows its
  // type name, as in "--seed N".
  std::string make_option_opts(const CLI::Option* option) const override {
    return option->get_type_size() == 0 ? "" : " " + option->get_type_name();
  }
};

int RunHeadless(const tarvo::RunOptions& o) {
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
  const auto directory = tarvo::DataDirectory(o, host);
  if (!directory) return tarvo::kDataDirectoryUnusable;
  tarvo::Machine machine(host, tarvo::MakeConfig(o, *directory));
  return host.Finish(tarvo::RunProgram(machine));
}

#if defined(TARVO_WINDOW_MODULE)
// Beside the program in its build tree, else where it is installed.
std::vector<std::filesystem::path> WindowModulePlaces() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const std::filesystem::path folder = program.parent_path();
  const std::filesystem::path installed(TARVO_WINDOW_MODULE);
  return {folder / installed.filename(),
          installed.is_absolute() ? installed : (folder / installed).lexically_normal()};
}

int RunWindow(const tarvo::RunOptions& o) {
  std::string why = "the program's own path is not known";
  for (const std::filesystem::path& place : WindowModulePlaces()) {
    if (!std::filesystem::exists(place)) {
      why = tarvo::Utf8(place) + " is not there";
      continue;
    }
    // Never closed: SDL's threads and exit handlers live in it until the end.
    // Bound lazily, as a program's own libraries are: binding all of SDL's
    // libraries at once would keep the window back by 2 ms.
    void* module = dlopen(place.c_str(), RTLD_LAZY | RTLD_LOCAL);
    auto* entry =
        module
            ? reinterpret_cast<tarvo::WindowModuleEntry*>(dlsym(module, tarvo::kWindowModuleEntry))
            : nullptr;
    if (entry) return entry(&o);
    why = dlerror();
    break;
  }
  std::cerr << "tarvo: cannot load the window (" << why << "); --headless plays without one\n";
  return 1;
}
#elif !defined(TARVO_WINDOW)
int RunWindow(const tarvo::RunOptions&) {
  std::cerr << "tarvo: this build has no window; run it with --headless\n";
  return 2;
}
#else
using tarvo::RunWindow;
#endif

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
  tarvo::RunOptions o;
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
