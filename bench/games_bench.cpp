// Plays 100 complete games of 30 rounds each on the headless host, with a
// player who watches the trace, and reports how many times faster than real
// time the program runs ("x_real_time": virtual seconds per wall second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/game_player.h"

namespace tarvo {
namespace {

constexpr int kGames = 100;
constexpr int kRounds = 30;

void BM_HundredGamesOfThirtyRounds(benchmark::State& state) {
  double virtual_seconds = 0;
  for (auto _ : state) {
    toolkit::GamePlayer player(
        [](const toolkit::Turn& t) { return t.round <= kRounds ? t.All() : t.MissAt(0); });
    player.Answer("Sequence [N]", {"key n"});
    std::vector<std::string> again(kGames - 1, "key y");
    again.push_back("key n");
    player.Answer("[Y] Play Again [N]", again);
    // The notice after the 50th game leaves its key waiting for the level question.
    player.Answer("Please Read Window ", {"key 1"});

    MachineConfig config;
    config.seed = 1;
    std::int64_t virtual_us = 0;
    const int code = toolkit::PlayWatched(player, config, &virtual_us);
    const auto& turns = player.turns();
    if (code != 0 || turns.size() != std::size_t{kGames} * (kRounds + 1) ||
        turns.back().game != kGames) {
      state.SkipWithError("the games did not run to their end");
      return;
    }
    virtual_seconds += static_cast<double>(virtual_us) / 1e6;
  }
  state.counters["virtual_s"] =
      benchmark::Counter(virtual_seconds, benchmark::Counter::kAvgIterations);
  state.counters["x_real_time"] = benchmark::Counter(virtual_seconds, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_HundredGamesOfThirtyRounds)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace tarvo

BENCHMARK_MAIN();
