#include "hosts/common/host_keys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

namespace tarvo {
namespace {

struct SameKey {
  int usage;
  const char* code;
  PcKey key;
};

void PrintTo(const SameKey& k, std::ostream* os) {
  // A stream of its own keeps std::hex from sticking to the one GoogleTest goes on printing with.
  std::ostringstream usage;
  usage << std::hex << k.usage;
  *os << k.code << ", usage 0x" << usage.str();
}

class HostKeysTest : public testing::TestWithParam<SameKey> {};

// The window host finds a key by its USB usage, the web host by its browser
// name: both must reach the same PC key.
TEST_P(HostKeysTest, UsageAndBrowserNameFindTheSamePcKey) {
  const SameKey& k = GetParam();
  EXPECT_EQ(PcKeyOfUsage(k.usage), k.key);
  EXPECT_EQ(PcKeyOfCode(k.code), k.key);
}

// The browser name doubles as the test name, so it has to be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(
    Keys, HostKeysTest,
    testing::Values(SameKey{0x29, "Escape", PcKey::Esc}, SameKey{0x28, "Enter", PcKey::Enter},
                    SameKey{0x58, "NumpadEnter", PcKey::PadEnter},
                    SameKey{0x52, "ArrowUp", PcKey::Up}, SameKey{0x45, "F12", PcKey::F12},
                    SameKey{0x62, "Numpad0", PcKey::Pad0}, SameKey{0x61, "Numpad9", PcKey::Pad9},
                    SameKey{0x63, "NumpadDecimal", PcKey::PadDot},
                    SameKey{0x48, "Pause", PcKey::Break}),
    [](const auto& info) { return std::string(info.param.code); });

// An empty name is treated like an unknown one.
TEST(HostKeys, KeysThatTypeTextHaveNoPcKey) {
  EXPECT_EQ(PcKeyOfUsage(0x04), std::nullopt);  // A
  EXPECT_EQ(PcKeyOfCode("KeyA"), std::nullopt);
  EXPECT_EQ(PcKeyOfCode("Space"), std::nullopt);
  EXPECT_EQ(PcKeyOfCode(""), std::nullopt);
}

// What the screen shows, for a screen reader: the control codes as their pictures.
TEST(Utf8OfCp437, GivesThePcsCharactersAsItsDisplayShowsThem) {
  EXPECT_EQ(Utf8OfCp437("caf\x82 \x9C\xDB"), "caf\xC3\xA9 \xC2\xA3\xE2\x96\x88");
  EXPECT_EQ(Utf8OfCp437(std::string("\x01\x7F\x00z", 4)), "\xE2\x98\xBA\xE2\x8C\x82 z");
  EXPECT_EQ(Utf8OfCp437("C:\\>"), "C:\\>");
}

}  // namespace
}  // namespace tarvo
