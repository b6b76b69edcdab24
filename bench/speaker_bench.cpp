#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/speaker.h"

namespace {

constexpr int kRate = 48000;
// What an audio device asks for at a time.
constexpr std::size_t kBuffer = 480;

// Renders one second of a timeline per iteration; real time per rendered
// second is reported as a counter ("x real time").
template <typename Timeline>
void RenderSecond(benchmark::State& state, Timeline timeline) {
  std::vector<std::int16_t> out(kBuffer);
  std::int64_t second = 0;
  tarvo::SpeakerRenderer renderer(kRate);
  for (auto _ : state) {
    for (const tarvo::SpeakerChange& change : timeline(second * 1000000)) renderer.Apply(change);
    for (std::size_t done = 0; done < kRate; done += kBuffer) {
      renderer.Render(out.data(), kBuffer);
      benchmark::DoNotOptimize(out.data());
    }
    ++second;
  }
  state.counters["x real time"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

std::vector<tarvo::SpeakerChange> Steady(unsigned hz, std::int64_t from_us) {
  return {{from_us, hz}};
}

// Chirp-like: a new frequency every 2 ms, most of them above hearing.
std::vector<tarvo::SpeakerChange> FastChanges(std::int64_t from_us) {
  std::vector<tarvo::SpeakerChange> changes;
  for (std::int64_t at = 0; at < 1000000; at += 2000) {
    const auto step = static_cast<unsigned>(at / 2000 % 100);
    changes.push_back({from_us + at, (301 + 2 * step) * (500 - step) % 65536});
  }
  return changes;
}

void BM_Tone75Hz(benchmark::State& state) {
  RenderSecond(state, [](std::int64_t us) { return Steady(75, us); });
}
void BM_Tone3000Hz(benchmark::State& state) {
  RenderSecond(state, [](std::int64_t us) { return Steady(3000, us); });
}
void BM_ChangesEvery2Ms(benchmark::State& state) { RenderSecond(state, FastChanges); }

BENCHMARK(BM_Tone75Hz)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tone3000Hz)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangesEvery2Ms)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
