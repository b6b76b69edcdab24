#include "hosts/common/sound_timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/game_player.h"
#include "support/headless_run.h"

namespace tarvo {
namespace {

using toolkit::GamePlayer;
using toolkit::HeadlessRun;
using toolkit::TraceLine;
using toolkit::Turn;

constexpr int kRate = 48000;
constexpr std::size_t kBuffer = 480;
// What the player takes to answer each question, in real time.
constexpr std::int64_t kThinkUs = 400000;

// What is heard without a break: one tone, or tones that follow one another.
struct Tone {
  std::int64_t at_us = 0;
  std::int64_t length_us = 0;
};

// The program's sound as it happens in real time: the headless run's trace
// with every wait for input taking kThinkUs, and the program getting the
// processor late_us late at the end of the tones named in late_ends.
struct Schedule {
  std::vector<SpeakerChange> changes;
  std::vector<std::int64_t> events_us;  // every moment the program acts, in order
  std::vector<std::pair<std::int64_t, std::int64_t>> waits_us;
  std::vector<Tone> tones;
  std::map<std::int64_t, std::int64_t> late_us;  // machine time: how late the program acts

  explicit Schedule(const std::vector<TraceLine>& trace, const std::vector<int>& late_ends = {},
                    std::int64_t late = 0) {
    std::int64_t shift = 0;
    std::int64_t tone_at = -1;
    for (const TraceLine& line : trace) {
      const std::int64_t at = line.time_ms * 1000 + shift;
      events_us.push_back(at);
      if (line.event.rfind("wait ", 0) == 0) {
        waits_us.emplace_back(at, at + kThinkUs);
        shift += kThinkUs;
      } else if (line.event.rfind("tone ", 0) == 0 || line.event == "silence") {
        const unsigned hz =
            line.event == "silence" ? 0 : static_cast<unsigned>(std::stoi(line.event.substr(5)));
        changes.push_back({at, hz});
        // One tone runs on into the next; one above hearing is silence.
        const bool audible = hz != 0 && RealToneHz(hz) < 20000;
        if (audible && tone_at < 0) tone_at = at;
        if (!audible && tone_at >= 0) tones.push_back({tone_at, at - tone_at});
        if (!audible) tone_at = -1;
      }
    }
    for (const int i : late_ends) {
      late_us[tones[static_cast<std::size_t>(i)].at_us +
              tones[static_cast<std::size_t>(i)].length_us] = late;
    }
  }

  // When the program makes what it does at machine time at_us.
  std::int64_t ActsAt(std::int64_t at_us) const {
    const auto late = late_us.find(at_us);
    return at_us + (late == late_us.end() ? 0 : late->second);
  }

  // The program makes no change before this: the end of the pause it is in,
  // or a millisecond ago while it waits for input.
  std::int64_t Horizon(std::int64_t now) const {
    for (const auto& [from, to] : waits_us) {
      if (now >= from && now < to) return now - 1000;
    }
    // Late, it is still in the pause that ended then.
    for (const auto& [at, late] : late_us) {
      if (now >= at && now < at + late) return at;
    }
    const auto next = std::upper_bound(events_us.begin(), events_us.end(), now);
    return next == events_us.end() ? now - 1000 : *next;
  }
};

struct Played {
  std::vector<std::int16_t> samples;
  std::int64_t lead_us = 0, max_lead_us = 0;  // at the end, and the largest
  int shortfalls = 0;
};

// A device whose clock runs at speed times the real clock's, asking for each
// buffer up to 4 ms late.
// The device asks every buffer, up to jitter_us late.
Played PlayOnDevice(const Schedule& schedule, double speed, std::int64_t least_lead_us,
                    std::int64_t jitter_us) {
  SoundTimeline timeline(kRate, 1.0f, least_lead_us);
  std::vector<std::int16_t> played;
  std::size_t added = 0;
  const std::int64_t end = schedule.events_us.back() + 1000000;
  for (std::int64_t k = 0;; ++k) {
    const double due = static_cast<double>(k) * kBuffer * 1e6 / kRate / speed;
    const std::int64_t now = std::llround(due) + (k * 7919) % jitter_us;
    if (now > end) break;
    std::size_t known = added;
    while (known < schedule.changes.size() &&
           schedule.ActsAt(schedule.changes[known].at_us) <= now) {
      ++known;
    }
    timeline.Add(std::span(schedule.changes).subspan(added, known - added));
    added = known;
    played.resize(played.size() + kBuffer);
    timeline.Fill(now, schedule.Horizon(now), played.data() + played.size() - kBuffer, kBuffer);
  }
  return {played, timeline.LeadUs(), timeline.MaxLeadUs(), timeline.Shortfalls()};
}

struct Heard {
  std::int64_t first = 0, end = 0;  // samples
};

// Runs of sound louder than a fifth of the peak; dips under 2 ms (a square
// wave's edges) do not split a run.
std::vector<Heard> HeardTones(const std::vector<std::int16_t>& samples) {
  int peak = 0;
  for (const std::int16_t s : samples) peak = std::max(peak, std::abs(int{s}));
  std::vector<Heard> heard;
  const std::int64_t bridge = kRate * 2 / 1000;
  std::int64_t last = -1;
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(samples.size()); ++i) {
    if (std::abs(int{samples[static_cast<std::size_t>(i)]}) <= peak / 5) continue;
    if (heard.empty() || i - last > bridge) heard.push_back({i, i + 1});
    heard.back().end = i + 1;
    last = i;
  }
  return heard;
}

std::vector<TraceLine> FlourishTrace() {
  HeadlessRun run("key y\n");
  run.Run();
  return run.trace();
}

std::vector<TraceLine> ThirtyRoundGameTrace() {
  GamePlayer player([](const Turn& t) { return t.round <= 30 ? t.All() : t.MissAt(0); });
  player.Answer("Sequence [N]", {"key n"});
  MachineConfig config;
  config.seed = 3;
  HeadlessRun run(toolkit::Playing(player), config);
  run.Run();
  return run.trace();
}

struct DeviceCase {
  const char* name;
  double speed;
  bool game;
  // The program late by late_us at the end of these tones: the first of them
  // goes on until it acts, the lead grows and covers the later ones.
  std::vector<int> late_ends = {};
  std::int64_t late_us = 0;
  // Runs short with a program on time: a fast device during a tone held
  // through a wait, which is neither cut nor played faster than kMaxRate.
  bool runs_short = false;
  // The window's: one 10 ms buffer and 2 ms, enough for a device that asks
  // less than 2 ms late.
  std::int64_t least_lead_us = SoundTimeline::kLeadUs;
  std::int64_t jitter_us = 4000;
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

class SoundTimelineTest : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(SoundTimelineTest, EveryToneIsHeardWholeAndNeverBeforeItsTime) {
  const DeviceCase& c = GetParam();
  const Schedule schedule(c.game ? ThirtyRoundGameTrace() : FlourishTrace(), c.late_ends,
                          c.late_us);
  ASSERT_GE(schedule.tones.size(), c.game ? 900u : 24u);
  const Played played = PlayOnDevice(schedule, c.speed, c.least_lead_us, c.jitter_us);
  const std::vector<Heard> heard = HeardTones(played.samples);
  ASSERT_EQ(heard.size(), schedule.tones.size());
  double worst_length_us = 0;
  double worst_lag_us = 0;
  for (std::size_t i = 0; i < heard.size(); ++i) {
    const Tone& tone = schedule.tones[i];
    const double length_us = static_cast<double>(heard[i].end - heard[i].first) * 1e6 / kRate;
    const bool went_on = !c.late_ends.empty() && static_cast<int>(i) == c.late_ends.front();
    if (went_on) {
      EXPECT_GT(length_us, static_cast<double>(tone.length_us) + 1000) << "tone " << i;
      EXPECT_LE(length_us, static_cast<double>(tone.length_us + c.late_us)) << "tone " << i;
    } else {
      EXPECT_NEAR(length_us, static_cast<double>(tone.length_us), 1000) << "tone " << i;
      worst_length_us = std::max(worst_length_us, std::abs(length_us - tone.length_us));
    }
    // When the device plays it, by the real clock.
    const double real_us = static_cast<double>(heard[i].first) * 1e6 / kRate / c.speed;
    EXPECT_GE(real_us, static_cast<double>(tone.at_us)) << "tone " << i << " before its time";
    EXPECT_LE(real_us - tone.at_us, SoundTimeline::kBehindSlackUs + played.max_lead_us + 40000)
        << "tone " << i;
    worst_lag_us = std::max(worst_lag_us, real_us - tone.at_us);
  }
  // The lead grows only when the device runs short.
  const bool short_expected = !c.late_ends.empty() || c.runs_short;
  EXPECT_EQ(played.shortfalls > 0, short_expected);
  if (!short_expected) {
    EXPECT_EQ(played.max_lead_us, c.least_lead_us);
  }
  // Long after a late program, the lead is back where it started.
  if (c.game && !c.late_ends.empty()) {
    EXPECT_GT(played.max_lead_us, c.least_lead_us);
    EXPECT_EQ(played.lead_us, c.least_lead_us);
  }
  std::printf(
      "%zu tones, lengths within %.3f ms, heard at most %.1f ms late; %d times short, the lead at "
      "most %.1f ms, %.1f ms at the end\n",
      heard.size(), worst_length_us / 1000, worst_lag_us / 1000, played.shortfalls,
      played.max_lead_us / 1000.0, played.lead_us / 1000.0);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, SoundTimelineTest,
    ::testing::Values(
        DeviceCase{"FlourishOnASlowDevice", 0.95, false},
        DeviceCase{"FlourishOnAFastDevice", 1.05, false},
        DeviceCase{"FlourishOnAnExactDevice", 1.0, false},
        DeviceCase{"GameOnASlowDevice", 0.95, true},
        DeviceCase{"GameOnAFastDevice", 1.05, true, {}, 0, true},
        DeviceCase{"FlourishWithAProgramLateTwice", 1.0, false, {3, 9}, 30000},
        DeviceCase{"GameWithAProgramLateThrice", 1.0, true, {2, 4, 7}, 25000},
        DeviceCase{"GameOnASlowDeviceFromTheLeastLead", 0.95, true, {}, 0, false, 12000, 1500},
        DeviceCase{"GameOnAnExactDeviceFromTheLeastLead", 1.0, true, {}, 0, false, 12000, 1500},
        DeviceCase{"GameOnALateAskingDeviceFromTheLeastLead", 1.0, true, {}, 0, true, 12000, 4000},
        DeviceCase{"GameWithAProgramLateFromTheLeastLead",
                   1.0,
                   true,
                   {2, 4, 7},
                   25000,
                   false,
                   12000,
                   1500}),
    [](const ::testing::TestParamInfo<DeviceCase>& info) { return info.param.name; });

// A page's worklet plays what it is handed, whenever: the host hands over
// all it knows whenever it runs, which may be seldom (a busy or throttled
// page) or at every step of the program. Each tone is as long as the
// program made it, wherever the hand-overs fall.
TEST(SoundTimelineToHorizon, EveryToneIsWholeWhereverTheHandOversFall) {
  const Schedule schedule(FlourishTrace());
  for (const std::int64_t every_us :
       {std::int64_t{2000}, std::int64_t{20000}, std::int64_t{300000}}) {
    SoundTimeline timeline(kRate);
    std::vector<std::int16_t> played;
    std::vector<std::int16_t> block(kRate);
    std::size_t added = 0;
    std::int64_t horizon = 0;
    const std::int64_t end = schedule.events_us.back() + 1000000;
    for (std::int64_t now = 0; now < end; now += every_us + (now * 7919) % 1000) {
      std::size_t known = added;
      while (known < schedule.changes.size() && schedule.changes[known].at_us <= now) ++known;
      timeline.Add(std::span(schedule.changes).subspan(added, known - added));
      added = known;
      // Once a pause has ended, what it held is known for good.
      horizon = std::max(horizon, schedule.Horizon(now));
      const std::size_t made = timeline.FillToHorizon(now, horizon, block.data(), block.size());
      EXPECT_LE(timeline.RenderedUntilUs(), horizon);
      played.insert(played.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(made));
    }
    const std::vector<Heard> heard = HeardTones(played);
    ASSERT_EQ(heard.size(), schedule.tones.size()) << "handed over every " << every_us << " us";
    for (std::size_t i = 0; i < heard.size(); ++i) {
      const double length_us = static_cast<double>(heard[i].end - heard[i].first) * 1e6 / kRate;
      EXPECT_NEAR(length_us, static_cast<double>(schedule.tones[i].length_us), 1000)
          << "tone " << i << ", handed over every " << every_us << " us";
    }
  }
}

// A page whose worklet runs dry at the end of a tone (the browser held the
// page still) plays the tail meanwhile; once the program has switched the
// tone off at the horizon, what it hands over begins with those very
// samples, so the worklet leaves them out and the tone ends once, wherever
// the horizon falls between two samples.
TEST(SoundTimelineTail, IsWhatFollowsWhenTheProgramSwitchesOffAtTheHorizon) {
  constexpr std::int64_t kLeadUs = SoundTimeline::kLeadUs;
  for (const std::int64_t end_us : {65000, 65005, 65010, 65020}) {
    SoundTimeline timeline(kRate);
    std::vector<std::int16_t> block(kRate);
    const std::vector<SpeakerChange> tone = {{1000, 440}};
    timeline.Add(tone);
    timeline.FillToHorizon(kLeadUs, end_us, block.data(), block.size());
    std::vector<std::int16_t> tail(64);
    const std::size_t tail_size = timeline.SwitchOffTail(end_us, tail.data(), tail.size());
    ASSERT_GT(tail_size, 0U) << end_us;
    EXPECT_LT(tail_size, tail.size()) << "the tail never ends the tone, " << end_us;

    const std::vector<SpeakerChange> off = {{end_us, 0}};
    timeline.Add(off);
    const std::size_t made =
        timeline.FillToHorizon(end_us + kLeadUs, end_us + 50000, block.data(), block.size());
    ASSERT_GE(made, tail_size) << end_us;
    EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(tail_size),
                           block.begin()))
        << "the tail is not what the program's switch-off sounds like, " << end_us;
    EXPECT_TRUE(std::all_of(block.begin() + static_cast<std::ptrdiff_t>(tail_size),
                            block.begin() + static_cast<std::ptrdiff_t>(made),
                            [](std::int16_t v) { return v == 0; }))
        << "sound after the tail, " << end_us;
    EXPECT_EQ(timeline.SwitchOffTail(end_us + 50000, tail.data(), tail.size()), 0U)
        << "a tail after the sound has ended, " << end_us;
  }
}

}  // namespace
}  // namespace tarvo
