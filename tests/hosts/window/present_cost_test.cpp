#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hosts/window/window_present.h"

namespace tarvo {
namespace {

struct Present {
  std::int64_t end_us;
  std::int64_t took_us;
};

struct CostCase {
  const char* name;
  std::vector<Present> presents;
  std::int64_t asked_at_us;
  std::int64_t estimate_us;
};

void PrintTo(const CostCase& c, std::ostream* os) { *os << c.name; }

class PresentCostTest : public ::testing::TestWithParam<CostCase> {};

TEST_P(PresentCostTest, FollowsRecentPresentsInTime) {
  const CostCase& c = GetParam();
  PresentCost cost;
  for (const Present& p : c.presents) cost.Took(p.end_us, p.took_us);
  EXPECT_EQ(cost.EstimateUs(c.asked_at_us), c.estimate_us);
}

constexpr std::int64_t kS = 1000000;

INSTANTIATE_TEST_SUITE_P(
    Presents, PresentCostTest,
    ::testing::Values(
        CostCase{"NothingPresentedYet", {}, 5 * kS, 0},
        CostCase{"TheLastPresentRightAfterIt", {{kS, 2000}}, kS, 2000},
        // A preemption of 86 ms in one present: half of it a quarter second later...
        CostCase{"ASlowPresentHalvedAfterAQuarterSecond", {{kS, 86000}}, kS + 250000, 43000},
        // ...and no more than a cheap present a second and a half later, however
        // few presents came in between.
        CostCase{"ASlowPresentForgottenInTime", {{kS, 86000}}, kS + 1500000, 1344},
        CostCase{"CheapPresentsAfterASlowOne",
                 {{kS, 86000}, {kS + 500000, 1500}, {kS + 1000000, 1500}},
                 kS + 2000000,
                 336},
        CostCase{"ASlowPresentOutweighsCheapOnesSoonAfter",
                 {{kS, 1500}, {kS + 100000, 60000}, {kS + 110000, 1500}},
                 kS + 110000,
                 58359}),
    [](const ::testing::TestParamInfo<CostCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tarvo
