/*
 * Checks the sound in two halves. Speaker keeps a timeline of tone changes stamped with the host's
 * clock, and SpeakerRenderer turns such changes, handed over with Apply, into 16-bit samples.
 * RealToneHz links the two: it gives the frequency the timer can really make for the one asked
 * for. Render goes on where the last call stopped, so the tests can skip a tone's start or fetch
 * it in pieces, and then measure pitch, level, spectrum and edges from the samples alone.
 */
#include "platform/speaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "support/fake_host.h"

namespace tarvo {
namespace {

using toolkit::FakeHost;

constexpr int kRate = 48000;
constexpr double kFullScale = 32767;

std::vector<std::int16_t> Render(SpeakerRenderer& renderer, std::size_t count) {
  std::vector<std::int16_t> out(count);
  renderer.Render(out.data(), count);
  return out;
}

// A tone that has been sounding for a while, so the start is out of sight.
std::vector<std::int16_t> SteadyTone(unsigned hz, std::size_t count, float gain = 1.0f) {
  SpeakerRenderer renderer(kRate, gain);
  renderer.Apply({0, hz});
  Render(renderer, kRate / 10);
  return Render(renderer, count);
}

// The highest sample against full scale: a peak of 8231 gives about -12 dB. Samples are widened to
// int first, because the absolute value of -32768 does not fit 16 bits.
double PeakDbfs(const std::vector<std::int16_t>& samples) {
  int peak = 0;
  for (std::int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return 20 * std::log10(peak / kFullScale);
}

// From the first to the last upward zero crossing, each placed between its
// two samples by linear interpolation.
double MeasuredHz(const std::vector<std::int16_t>& samples) {
  double first = -1, last = -1;
  // The first crossing only opens a cycle, so counting starts at -1: n crossings enclose n - 1
  // cycles. With fewer than two crossings the result is 0.
  int cycles = -1;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      // From -100 to 300 the line crosses zero a quarter of the way, 100 / 400, after the earlier
      // sample.
      const double at = static_cast<double>(i - 1) +
                        static_cast<double>(-samples[i - 1]) / (samples[i] - samples[i - 1]);
      if (first < 0) first = at;
      last = at;
      ++cycles;
    }
  }
  return cycles > 0 ? cycles * kRate / (last - first) : 0;
}

// Transforms in place, and the size must be a power of two. The first loop puts the values into
// bit-reversed order, and the second joins blocks of 2, 4, 8 and so on up to n.
void Fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    // j is i with its bits reversed; for n = 8, i = 3 gives j = 6. Swapping only when i < j keeps
    // a pair from being swapped back.
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> unit(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      // w runs through the powers of unit, the rotation each value of the upper half needs before
      // the two halves are added and subtracted.
      std::complex<double> w(1);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const auto u = a[i + k];
        const auto v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= unit;
      }
    }
  }
}

// Power per bin in dB, Blackman-Harris windowed; bin b is b * rate / size Hz.
std::vector<double> SpectrumDb(const std::vector<std::int16_t>& samples) {
  const std::size_t n = samples.size();
  std::vector<std::complex<double>> a(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    // The window fades both ends of the block to almost nothing. Without it, a tone that does not
    // fit a whole number of cycles would spread over the spectrum and hide the weak lines the
    // tests look for.
    const double w =
        0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    a[i] = samples[i] * w;
  }
  Fft(a);
  std::vector<double> db(n / 2);
  // norm is the squared magnitude, hence the factor 10 and not 20. The tiny addend keeps the
  // logarithm finite for an empty bin. Half of the bins are enough, since for real samples the
  // other half mirrors them.
  for (std::size_t i = 0; i < n / 2; ++i) db[i] = 10 * std::log10(std::norm(a[i]) + 1e-30);
  return db;
}

// A change with 0 Hz is silence, and the timeline holds the frequency as asked for.
// ChangesSince(n) leaves out the first n changes, so a reader that remembers how many it has seen
// gets just the new ones.
TEST(SpeakerTest, TimelineKeepsEachChangeWithTheClockAndTracesIt) {
  FakeHost host;
  Speaker speaker(host);
  host.now_us = 190000;
  speaker.Tone(75);
  host.now_us = 265000;
  speaker.Silence();
  host.now_us = 300000;
  speaker.Tone(23991);

  const auto changes = speaker.ChangesSince(0);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].at_us, 190000);
  EXPECT_EQ(changes[0].hz, 75u);
  EXPECT_EQ(changes[1].at_us, 265000);
  EXPECT_EQ(changes[1].hz, 0u);
  EXPECT_EQ(changes[2].hz, 23991u);
  EXPECT_EQ(speaker.ChangeCount(), 3u);
  ASSERT_EQ(speaker.ChangesSince(2).size(), 1u);
  EXPECT_EQ(speaker.ChangesSince(2)[0].at_us, 300000);
  EXPECT_TRUE(speaker.ChangesSince(3).empty());
  EXPECT_EQ(host.trace, (std::vector<std::string>{"tone 75", "silence", "tone 23991"}));
}

// The timer divides 1193182 Hz by a whole number, rounded down and kept within 1 to 65535. For 10
// Hz the divisor would be 119318, so it stops at 65535 and gives about 18.2 Hz. Frequency 0 gives
// 0 and must not be divided by.
TEST(SpeakerTest, RealFrequencyIsTheTimersWholeDivisor) {
  // 1193182 / 3000 = 397.7: the timer counts 397, 3005.5 Hz.
  EXPECT_NEAR(RealToneHz(3000), 1193182.0 / 397, 1e-9);
  EXPECT_NEAR(RealToneHz(75), 1193182.0 / 15909, 1e-9);
  EXPECT_NEAR(RealToneHz(65452), 1193182.0 / 18, 1e-9);
  EXPECT_NEAR(RealToneHz(1193182), 1193182.0, 1e-9);
  EXPECT_NEAR(RealToneHz(4000000), 1193182.0, 1e-9);     // divisor at least 1
  EXPECT_NEAR(RealToneHz(10), 1193182.0 / 65535, 1e-9);  // at most 65535
  EXPECT_EQ(RealToneHz(0), 0);
}

TEST(SpeakerRendererTest, ToneSoundsAtTheTimersRealFrequency) {
  // 10222 and 19428 Hz are made as 10286 and 19560 Hz, more than 0.5 % away.
  for (unsigned hz : {75u, 150u, 225u, 300u, 1000u, 3000u, 10222u, 19428u}) {
    const double measured = MeasuredHz(SteadyTone(hz, kRate));
    // The tolerance is smaller than the gap between the two frequencies, so a renderer that played
    // 10222 Hz as asked would fail.
    EXPECT_NEAR(measured, RealToneHz(hz), RealToneHz(hz) * 0.005) << hz << " Hz";
  }
}

// The level has to hold for quite different shapes: 75 Hz has many harmonics below 20000 Hz, while
// 15000 Hz has only its fundamental there. Hence the margin of 1.5 dB.
TEST(SpeakerRendererTest, PeakLevelIsAboutMinus12Dbfs) {
  for (unsigned hz : {75u, 300u, 3000u, 15000u}) {
    EXPECT_NEAR(PeakDbfs(SteadyTone(hz, kRate)), -12, 1.5) << hz << " Hz";
  }
}

TEST(SpeakerRendererTest, GainScalesTheLevel) {
  // A quarter of the gain is 20 * log10(0.25) = -12.04 dB.
  EXPECT_NEAR(PeakDbfs(SteadyTone(300, kRate, 0.25f)), -12 - 12.04, 1.5);
  const std::vector<std::int16_t> silent = SteadyTone(300, kRate, 0.0f);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](std::int16_t s) { return s == 0; }));
}

TEST(SpeakerRendererTest, SquareWaveHasNoEnergyAwayFromItsOddHarmonics) {
  for (unsigned tone : {3000u, 75u}) {
    // 65536 samples, a power of two as Fft needs, make bins about 0.73 Hz wide.
    const std::size_t n = 1 << 16;
    const auto db = SpectrumDb(SteadyTone(tone, n));
    const double bin_hz = static_cast<double>(kRate) / n;
    const double f = RealToneHz(tone);
    // The strongest bin within two of the expected one, as a harmonic seldom falls exactly on a
    // bin.
    const auto line = [&](double k) {
      const auto bin = static_cast<std::ptrdiff_t>(std::lround(k * f / bin_hz));
      return *std::max_element(db.begin() + bin - 2, db.begin() + bin + 3);
    };
    const double fundamental = line(1);
    // A square wave: the third harmonic a third of the fundamental (-9.5 dB).
    EXPECT_NEAR(line(3) - fundamental, 20 * std::log10(1.0 / 3), 1.0) << tone;
    // The first odd harmonic above hearing is left out.
    const double unheard = std::ceil((20000 / f - 1) / 2) * 2 + 1;
    // For 3000 Hz, made as about 3005.5 Hz, this is harmonic 7 at about 21038 Hz; the fifth, at
    // about 15027 Hz, is still below the limit of 20000.
    EXPECT_LT(line(unheard), fundamental - 60) << tone;

    double worst = -1000;
    std::size_t worst_bin = 0;
    for (std::size_t bin = 1; bin < db.size(); ++bin) {
      const double hz = static_cast<double>(bin) * bin_hz;
      // The odd harmonic nearest to this bin. With f = 3005.5, 8000 Hz lies at 2.66 times f, which
      // gives 3.
      const double harmonic = std::round((hz / f - 1) / 2) * 2 + 1;
      // The window's main lobe is 4 bins either side of a line.
      if (std::abs(hz - harmonic * f) <= 6 * bin_hz) continue;
      if (db[bin] > worst) {
        worst = db[bin];
        worst_bin = bin;
      }
    }
    // Whatever is left lies between the harmonics, such as parts folded back from above half the
    // sample rate, and must stay 60 dB below the fundamental.
    EXPECT_LT(worst, fundamental - 60)
        << tone << " Hz: at " << static_cast<double>(worst_bin) * bin_hz << " Hz";
  }
}

// The real frequency decides: 20000 Hz has divisor 59 and is made as about 20223 Hz, so it is
// silent too. The samples must be exactly 0, with no folded tone in their place.
TEST(SpeakerRendererTest, TonesAboveHearingAreSilent) {
  // 21000 Hz is made as 21307 Hz, 65452 Hz as 66288 Hz.
  for (unsigned hz : {20000u, 21000u, 23991u, 65452u}) {
    SpeakerRenderer renderer(kRate);
    renderer.Apply({1000, hz});
    const auto out = Render(renderer, kRate / 5);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t s) { return s == 0; }))
        << hz << " Hz";
  }
}

TEST(SpeakerRendererTest, SilenceIsZeros) {
  SpeakerRenderer renderer(kRate);
  auto out = Render(renderer, 1000);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t s) { return s == 0; }));

  // After a tone has faded out, too.
  renderer.Apply({50000, 300});
  renderer.Apply({100000, 0});
  // The tone ends at sample 4800. With 1000 samples already taken, these 3848 lead to sample 4848,
  // one millisecond past the end, and from there on all must be zero.
  Render(renderer, kRate / 10 + kRate / 1000 - 1000);
  out = Render(renderer, kRate);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t s) { return s == 0; }));
  EXPECT_EQ(renderer.SamplesRendered(),
            static_cast<std::int64_t>(kRate / 10 + kRate / 1000 + kRate));
}

// The largest step between neighbouring samples in [from, to).
int LargestStep(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
  int step = 0;
  for (std::size_t i = from + 1; i < to; ++i)
    step = std::max(step, std::abs(samples[i] - samples[i - 1]));
  return step;
}

TEST(SpeakerRendererTest, SwitchingOnAndOffMakesNoClick) {
  // 75 Hz is made as 75.0003 Hz, a cycle of 640 samples; its band-limited edges
  // take two samples to rise. The tone starts at an edge of the wave and is cut
  // in the middle of its high half, where a hard switch would jump by the peak.
  const std::size_t on = 4800;
  const std::size_t off = on + 3 * 640 + 160;
  SpeakerRenderer renderer(kRate);
  renderer.Apply({static_cast<std::int64_t>(on) * 1000000 / kRate, 75});
  // The time is cut to whole microseconds: sample 6880 becomes 143333 us, which is still within a
  // fiftieth of a sample of it.
  renderer.Apply({static_cast<std::int64_t>(off) * 1000000 / kRate, 0});
  const auto out = Render(renderer, off + 4800);
  const auto peak = static_cast<int>(kFullScale * std::pow(10.0, -12.0 / 20));  // -12 dBFS
  // Shows first that LargestStep does see the wave's own edges; otherwise the low limits below
  // would prove nothing.
  ASSERT_GT(LargestStep(out, on + 640, on + 1280), peak / 2) << "a steady edge is a steep step";
  const std::size_t ms = kRate / 1000;
  EXPECT_LT(LargestStep(out, on - ms, on + ms), peak / 5) << "on";
  // The window reaches 2 ms past the cut, so it covers the whole fade.
  EXPECT_LT(LargestStep(out, off - ms, off + 2 * ms), peak / 5) << "off";
  EXPECT_EQ(out[off + 2 * ms], 0) << "the fade is over within 2 ms";
}

// A tone of hz that starts at from_us and ends at to_us.
struct Span {
  unsigned hz;
  std::int64_t from_us;
  std::int64_t to_us;
};

TEST(SpeakerRendererTest, ToneLastsItsLengthFromItsSample) {
  for (const Span span : {Span{75, 100000, 300000}, Span{300, 20000, 70000}, Span{3000, 1000, 3000},
                          Span{19428, 5000, 7000}, Span{1000, 33333, 66667}}) {
    SpeakerRenderer renderer(kRate);
    renderer.Apply({span.from_us, span.hz});
    renderer.Apply({span.to_us, 0});
    // Rendered in uneven pieces, as an audio device asks for them.
    std::vector<std::int16_t> out;
    // Pieces of 1, 98, 195 and so on samples, up to at least half a second. Starts and ends fall
    // inside pieces, and the result must not depend on where the cuts lie.
    for (std::size_t piece = 1; out.size() < static_cast<std::size_t>(kRate) / 2; piece += 97) {
      const auto more = Render(renderer, piece);
      out.insert(out.end(), more.begin(), more.end());
    }
    const auto nonzero = [](std::int16_t s) { return s != 0; };
    const auto first = std::find_if(out.begin(), out.end(), nonzero) - out.begin();
    // Searching from the back gives the index of the last sample that is not zero.
    const auto last = out.rend() - std::find_if(out.rbegin(), out.rend(), nonzero) - 1;
    // Times are rounded to the nearest sample: 33333 us is 1599.98 samples, so that tone starts at
    // 1600.
    const double start = std::round(static_cast<double>(span.from_us) * kRate / 1e6);
    const double length = static_cast<double>(span.to_us - span.from_us) * kRate / 1e6;
    const double ms = kRate / 1000.0;
    // The tone may not sound before its sample, has to be heard less than 1 ms (48 samples) after
    // it, and must keep its length to within 1 ms. That leaves room for the soft start and the
    // fade.
    EXPECT_GE(static_cast<double>(first), start) << span.hz;
    EXPECT_LT(static_cast<double>(first), start + ms) << span.hz;
    EXPECT_NEAR(static_cast<double>(last - first + 1), length, ms) << span.hz;
  }
}

}  // namespace
}  // namespace tarvo
