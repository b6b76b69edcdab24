#include "platform/random.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace tarvo {
namespace {

std::vector<int> Draws(Random& random, int range, int count) {
  std::vector<int> draws;
  for (int i = 0; i < count; ++i) draws.push_back(random.Next(range));
  return draws;
}

TEST(RandomTest, StaysInRangeAndCoversItEvenly) {
  Random random(std::uint32_t{12345});
  random.Randomize();
  std::array<int, 4> seen{};
  for (int draw : Draws(random, 4, 40000)) {
    ASSERT_GE(draw, 0);
    ASSERT_LT(draw, 4);
    ++seen[static_cast<std::size_t>(draw)];
  }
  for (int count : seen) EXPECT_NEAR(count, 10000, 500);
  for (int draw : Draws(random, 1, 100)) EXPECT_EQ(draw, 0);
}

TEST(RandomTest, AFixedSeedGivesTheSameSequenceEveryRun) {
  Random first(std::uint32_t{42});
  Random second(std::uint32_t{42});
  Random other(std::uint32_t{43});
  first.Randomize();
  second.Randomize();
  other.Randomize();
  const auto sequence = Draws(first, 4, 50);
  EXPECT_EQ(Draws(second, 4, 50), sequence);
  EXPECT_NE(Draws(other, 4, 50), sequence);

  // Seeding again starts the sequence over.
  first.Randomize();
  EXPECT_EQ(Draws(first, 4, 50), sequence);
}

TEST(RandomTest, FollowsTheRunTimesGenerator) {
  // Seed 0 steps to 1, then to 134775814; each draw is seed * range / 2^32.
  Random random(std::uint32_t{0});
  random.Randomize();
  EXPECT_EQ(random.Next(1000), 0);
  EXPECT_EQ(random.Next(1000), 31);  // 134775814 * 1000 / 2^32 = 31.4
  // Then 134775814 * 134775813 + 1 = 0xDC6DAC1F (mod 2^32); a range of 2^16
  // gives the top half of the seed.
  EXPECT_EQ(random.Next(65536), 0xDC6D);
}

}  // namespace
}  // namespace tarvo
