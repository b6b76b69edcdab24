// One 16 MiB line on the headless host's input: read as standard input is,
// and a whole run that meets it after the first answer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "hosts/headless/headless_host.h"
#include "platform/machine.h"
#include "play/program.h"
#include "state/game_state.h"
#include "support/temp_dir.h"

namespace {

constexpr std::size_t kLineBytes = 16u << 20;

struct Scratch {
  Scratch() {
    // "key y" comes first, so the long line is met only after one answer. With "key " in front of
    // its digits that line holds 16,777,216 + 4 = 16,777,220 bytes. The stream is a temporary, so
    // the file is flushed and closed when this statement ends, before a benchmark opens it.
    std::ofstream(script, std::ios::binary)
        << "key y\nkey " << std::string(kLineBytes, '7') << "\nkey n\n";
  }
  // Members initialise in declaration order: directory needs temp, and script needs directory.
  tarvo::toolkit::TempDir temp{"tarvo-bench"};
  std::filesystem::path directory = temp.path();
  std::filesystem::path script = directory / "script.txt";
};

void BM_ReadA16MiBLine(benchmark::State& state) {
  Scratch scratch;
  for (auto _ : state) {
    // Opened anew in each pass, because a descriptor already read to its end would give the next
    // pass nothing.
    const int fd = open(scratch.script.c_str(), O_RDONLY);
    tarvo::FdLineSource source(fd);
    std::size_t bytes = 0;
    while (auto line = source.Next(true)) bytes += line->size();
    benchmark::DoNotOptimize(bytes);
    close(fd);
  }
}
BENCHMARK(BM_ReadA16MiBLine)->Unit(benchmark::kMillisecond);

void BM_RunThatMeetsA16MiBLine(benchmark::State& state) {
  Scratch scratch;
  for (auto _ : state) {
    const int fd = open(scratch.script.c_str(), O_RDONLY);
    tarvo::FdLineSource source(fd);
    std::ostringstream trace, errors;
    tarvo::HeadlessHost host(source, trace, errors);
    tarvo::MachineConfig config;
    config.directory = scratch.directory;
    config.seed = 1;
    tarvo::Machine machine(host, config);
    // The game state outlives a run, so it is reset before each one.
    tarvo::ResetGameState();
    const int code = host.Finish(tarvo::RunProgram(machine));
    // The counters are overwritten in each pass, so the last run's values are reported.
    state.counters["exit"] = code;
    state.counters["report_bytes"] = static_cast<double>(errors.str().size());
    close(fd);
  }
}
BENCHMARK(BM_RunThatMeetsA16MiBLine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
