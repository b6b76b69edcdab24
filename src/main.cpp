#include <CLI/CLI.hpp>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "platform/host/headless_host.h"
#include "platform/machine.h"
#include "shell/program.h"

#ifdef TARVO_WINDOW
#include "platform/host/window_host.h"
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
};

int ButtonCount(const std::string& mouse) { return mouse == "none" ? 0 : std::stoi(mouse); }

tarvo::MachineConfig MakeConfig(const Options& o) {
  tarvo::MachineConfig config;
  config.adapter = o.adapter;
  config.mouse_buttons = ButtonCount(o.mouse.value_or(o.headless ? "none" : "2"));
  config.heap_bytes = o.heap;
  config.seed = o.seed;
  return config;
}

int RunHeadless(const Options& o) {
  std::ofstream trace_file;
  if (o.trace) {
    trace_file.open(*o.trace);
    if (!trace_file) {
      std::cerr << "tarvo: cannot write the trace file " << *o.trace << "\n";
      return 2;
    }
  }
  tarvo::FdLineSource input(0);
  tarvo::HeadlessOptions options;
  if (o.audio) options.audio = *o.audio;
  tarvo::HeadlessHost host(input, o.trace ? trace_file : std::cout, std::cerr, options);
  tarvo::Machine machine(host, MakeConfig(o));
  return host.Finish(tarvo::RunProgram(machine));
}

int RunWindow([[maybe_unused]] const Options& o) {
#ifdef TARVO_WINDOW
  tarvo::WindowHost host(tarvo::WindowOptions{.stats = o.stats});
  tarvo::Machine machine(host, MakeConfig(o));
  const int code = tarvo::RunProgram(machine);
  host.Finish(code);
  return code;
#else
  std::cerr << "tarvo: this build has no window; run it with --headless\n";
  return 2;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Tarvo Kels, the memory game of four coloured squares", "tarvo"};
  Options o;
  app.add_flag("--headless", o.headless, "Virtual clock, commands on standard input, trace out");
  app.add_option("--seed", o.seed, "Seed the random generator with N")->type_name("N");
  app.add_option("--mouse", o.mouse, "Mouse driver: none, 2 or 3 buttons (window 2, headless none)")
      ->check(CLI::IsMember({"none", "2", "3"}).description(""))
      ->type_name("none|2|3");
  const std::map<std::string, tarvo::Adapter> adapters = {
      {"vga", tarvo::Adapter::Vga},           {"ega", tarvo::Adapter::Ega},
      {"ega64", tarvo::Adapter::Ega64},       {"cga", tarvo::Adapter::Cga},
      {"hercules", tarvo::Adapter::Hercules}, {"none", tarvo::Adapter::None}};
  std::string adapter = "vga";
  app.add_option("--adapter", adapter, "Display adapter that detection finds (default vga)")
      ->check(CLI::IsMember(adapters).description(""))
      ->type_name("vga|ega|ega64|cga|hercules|none");
  app.add_option("--heap", o.heap, "Heap of the emulated PC in bytes (default 16 MiB)")
      ->check(CLI::PositiveNumber.description(""))
      ->type_name("BYTES");
  auto* trace = app.add_option("--trace", o.trace, "Headless: write the trace to FILE instead")
                    ->type_name("FILE");
  auto* audio = app.add_option("--audio", o.audio, "Headless: render the run's sound to FILE.wav")
                    ->type_name("FILE.wav");
  auto* stats = app.add_flag("--stats", o.stats, "Window: print pause and wait figures at exit");
  auto* headless = app.get_option("--headless");
  trace->needs(headless);
  audio->needs(headless);
  stats->excludes(headless);
  app.set_version_flag("--version", std::string("tarvo ") + TARVO_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "tarvo: " << e.what() << "\n\n" << app.help();
    return 2;
  }
  o.adapter = adapters.at(adapter);
  return o.headless ? RunHeadless(o) : RunWindow(o);
}
