/*
 * Checks both sides of the keyboard: ParseKeyName, which turns a key's name into a character and
 * scan code pair, and the buffer that Push fills and ReadKey drains. Each test builds its own
 * FakeHost, whose queued inputs run while the keyboard waits, so a blocking read can be tested in
 * one thread by pushing the key from inside the wait. The host's waits and trace lists then show
 * what the keyboard asked for and what it handed out.
 */
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"
#include "support/fake_host.h"

namespace tarvo {
namespace {

using toolkit::FakeHost;

// Num Lock is on unless a test says otherwise, so keypad names give digits. An unknown name is
// recorded as a failure and yields an all-zero key, so the test goes on instead of reading an
// empty optional.
BiosKey Key(std::string_view name, std::uint8_t kbstate = kNumLockBit) {
  const auto key = ParseKeyName(name, kbstate);
  EXPECT_TRUE(key.has_value()) << name;
  return key.value_or(BiosKey{});
}

// The buffer holds 15 keys. A push into a full one returns false and leaves the earlier keys as
// they were: 'p' is lost, and 'a' to 'o' still come out in order.
TEST(KeyboardTest, SixteenthKeyIsDroppedWhenTheBufferIsFull) {
  FakeHost host;
  Keyboard keyboard(host);
  for (char c = 'a'; c < 'a' + 15; ++c) EXPECT_TRUE(keyboard.Push(*TranslateChar(c, {}))) << c;
  EXPECT_FALSE(keyboard.Push(*TranslateChar('p', {})));

  std::string read;
  for (int i = 0; i < 15; ++i) read += keyboard.ReadKey();
  EXPECT_EQ(read, "abcdefghijklmno");
  EXPECT_FALSE(keyboard.KeyPressed());
  // A key was there for each read, so none of them had to wait.
  EXPECT_TRUE(host.waits.empty());
}

TEST(KeyboardTest, ReadKeyBlocksUntilAKeyArrivesAndTracesIt) {
  FakeHost host;
  Keyboard keyboard(host);
  host.inputs.push_back([] {});  // a wake-up without a key: the wait goes on
  host.inputs.push_back([&] { keyboard.Push(Key("7")); });

  EXPECT_EQ(keyboard.ReadKey(), '7');
  // The first wait ended with the buffer still empty, so ReadKey has to look again after each
  // wake-up and wait once more. The trace gives the character as a decimal number: '7' is 55.
  EXPECT_EQ(host.waits, (std::vector<WaitKind>{WaitKind::Key, WaitKind::Key}));
  EXPECT_EQ(host.trace, std::vector<std::string>{"read 55"});
}

TEST(KeyboardTest, ReadKeyWithAWaitKindNamesIt) {
  FakeHost host;
  Keyboard keyboard(host);
  host.inputs.push_back([&] { keyboard.Push(Key("x")); });
  // The argument changes only the kind of wait the host is told of; the key is read as before.
  EXPECT_EQ(keyboard.ReadKey(WaitKind::Line), 'x');
  EXPECT_EQ(host.waits, std::vector<WaitKind>{WaitKind::Line});
}

// A key whose character is 0 takes two reads. F6 is {0, 0x40}: the first ReadKey gives 0, the
// second gives 0x40 (64 in the trace), and only the third goes on to the 'a' behind it.
TEST(KeyboardTest, ExtendedKeyReadsAsZeroThenItsScanCode) {
  struct Case {
    const char* name;
    std::uint8_t scan;
  };
  for (const Case& c : {Case{"F6", 0x40}, Case{"Shift+F6", 0x59}, Case{"Del", 0x53}}) {
    FakeHost host;
    Keyboard keyboard(host);
    ASSERT_TRUE(keyboard.Push(Key(c.name)));
    ASSERT_TRUE(keyboard.Push(Key("a")));

    EXPECT_EQ(keyboard.ReadKey(), '\0') << c.name;
    EXPECT_TRUE(keyboard.KeyPressed()) << c.name;
    EXPECT_EQ(static_cast<std::uint8_t>(keyboard.ReadKey()), c.scan) << c.name;
    // The scan code took nothing more from the buffer.
    EXPECT_EQ(keyboard.ReadKey(), 'a') << c.name;
    EXPECT_EQ(host.trace,
              (std::vector<std::string>{"read 0", "read " + std::to_string(c.scan), "read 97"}))
        << c.name;
  }
}

// Each pair is character, then scan code. The scan code tells apart keys that share a character:
// Enter and Ctrl+M both give 13, but with 0x1C and 0x32. Keys without a character have 0 there.
TEST(KeyboardTest, KeyNamesGiveTheBiosCodes) {
  struct Case {
    const char* name;
    BiosKey key;
  };
  const Case cases[] = {
      {"Enter", {13, 0x1C}},     {"Esc", {27, 0x01}},       {"Backspace", {8, 0x0E}},
      {"Tab", {9, 0x0F}},        {"Shift+Tab", {0, 0x0F}},  {"Space", {32, 0x39}},
      {"Ctrl+M", {13, 0x32}},    {"Ctrl+C", {3, 0x2E}},     {"Ctrl+m", {13, 0x32}},
      {"Alt+X", {0, 0x2D}},      {"F1", {0, 0x3B}},         {"F10", {0, 0x44}},
      {"Ctrl+F1", {0, 0x5E}},    {"Alt+F10", {0, 0x71}},    {"F11", {0, 0x85}},
      {"Shift+F12", {0, 0x88}},  {"Alt+F12", {0, 0x8C}},    {"Up", {0, 0x48}},
      {"Ctrl+Left", {0, 0x73}},  {"Ctrl+Right", {0, 0x74}}, {"Ctrl+Home", {0, 0x77}},
      {"Ctrl+End", {0, 0x75}},   {"Ctrl+PgUp", {0, 0x84}},  {"Ctrl+PgDn", {0, 0x76}},
      {"1", {'1', 0x02}},        {"0", {'0', 0x0B}},        {"a", {'a', 0x1E}},
      {"Q", {'Q', 0x10}},        {"[", {'[', 0x1A}},        {"/", {'/', 0x35}},
      {"Shift+a", {'A', 0x1E}},  {"Shift+1", {'!', 0x02}},  {"PadPlus", {'+', 0x4E}},
      {"PadMinus", {'-', 0x4A}}, {"PadStar", {'*', 0x37}},  {"PadSlash", {'/', 0x35}},
      {"PadEnter", {13, 0x1C}},
  };
  for (const Case& c : cases) EXPECT_EQ(Key(c.name), c.key) << c.name;
}

// A name must match to the letter, case included: "enter" and "Enterr" fail where "Enter" works. A
// modifier without a key gives nothing, and Ctrl-Break has no key code here because it comes in
// through PushBreak.
TEST(KeyboardTest, UnknownNamesAndCtrlBreakGiveNothing) {
  for (const char* name : {"Ctrl+Break", "Break", "Enterr", "F13", "Shift+", "", "enter"}) {
    EXPECT_FALSE(ParseKeyName(name, kNumLockBit).has_value()) << name;
  }
}

// Shift reverses Num Lock, so a digit comes out when exactly one of the two is on. The scan code
// is the same either way: Pad7 gives {'7', 0x47} or {0, 0x47}.
TEST(KeyboardTest, NumLockDecidesWhatTheKeypadGives) {
  struct Case {
    const char* name;
    std::uint8_t kbstate;
    BiosKey key;
  };
  const Case cases[] = {
      {"Pad7", kNumLockBit, {'7', 0x47}},
      {"Pad7", 0, {0, 0x47}},
      {"Shift+Pad7", kNumLockBit, {0, 0x47}},
      {"Shift+Pad7", 0, {'7', 0x47}},
      {"Pad8", kNumLockBit, {'8', 0x48}},
      {"Pad4", kNumLockBit, {'4', 0x4B}},
      {"Pad5", kNumLockBit, {'5', 0x4C}},
      {"Pad5", 0, {0, 0x4C}},
      {"Pad0", kNumLockBit, {'0', 0x52}},
      {"Pad0", 0, {0, 0x52}},
      {"PadDot", kNumLockBit, {'.', 0x53}},
      {"PadDot", 0, {0, 0x53}},
      {"Pad2", 0, {0, 0x50}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Key(c.name, c.kbstate), c.key) << c.name << " state " << int{c.kbstate};
  }
  // The state byte's other bits do not matter.
  EXPECT_EQ(Key("Pad9", 0xDF), (BiosKey{0, 0x49}));
}

TEST(KeyboardTest, UpCaseChangesOnlyTheLowerCaseLetters) {
  EXPECT_EQ(Keyboard::UpCase('a'), 'A');
  EXPECT_EQ(Keyboard::UpCase('z'), 'Z');
  // '@' and '`' stand just before 'A' and 'a', '{' just after 'z', so a range check that is off by
  // one shows here. 0xE4 is negative where char is signed and must come back unchanged too.
  for (char c : {'A', 'Z', '7', '`', '{', '@', '\r', '\0', static_cast<char>(0xE4)}) {
    EXPECT_EQ(Keyboard::UpCase(c), c) << int{c};
  }
}

// With the check off, Ctrl-Break is an ordinary key with character 3 that waits in the buffer.
TEST(KeyboardTest, CtrlBreakWithBreakCheckOffReadsAsThree) {
  FakeHost host;
  Keyboard keyboard(host);
  keyboard.SetBreakCheck(false);
  keyboard.PushBreak();
  EXPECT_EQ(keyboard.ReadKey(), '\3');
  EXPECT_EQ(host.trace, (std::vector<std::string>{"break off", "read 3"}));
}

TEST(KeyboardTest, CtrlBreakWithBreakCheckOnEndsTheProgramAndFlushesTheBuffer) {
  FakeHost host;
  Keyboard keyboard(host);
  EXPECT_TRUE(keyboard.BreakCheck());
  // F6 is read only halfway and '7' not at all, so both a pending scan code and a buffered key are
  // left when the break comes.
  ASSERT_TRUE(keyboard.Push(Key("F6")));
  keyboard.ReadKey();  // the scan code is now pending
  ASSERT_TRUE(keyboard.Push(Key("7")));
  try {
    keyboard.PushBreak();
    FAIL() << "Ctrl-Break did not end the program";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.code, 255);
  }
  EXPECT_FALSE(keyboard.KeyPressed());
}

TEST(KeyboardTest, StateByteAndBreakSwitchAreTraced) {
  FakeHost host;
  Keyboard keyboard(host);
  EXPECT_EQ(keyboard.State(), 0);
  keyboard.SetState(0x20);
  EXPECT_EQ(keyboard.State(), 0x20);
  keyboard.SetState(0xAB);
  keyboard.SetState(0);
  keyboard.SetBreakCheck(false);
  keyboard.SetBreakCheck(true);
  // The state byte is traced as two upper-case hex digits, so 0 appears as "00".
  EXPECT_EQ(host.trace, (std::vector<std::string>{"kbstate 20", "kbstate AB", "kbstate 00",
                                                  "break off", "break on"}));
}

TEST(KeyboardTest, WaitKeyPressedLeavesTheKeyInTheBuffer) {
  FakeHost host;
  Keyboard keyboard(host);
  host.inputs.push_back([&] { keyboard.Push(Key("Enter")); });
  keyboard.WaitKeyPressed();
  EXPECT_EQ(host.waits, std::vector<WaitKind>{WaitKind::KeyPressed});
  EXPECT_TRUE(keyboard.KeyPressed());
  EXPECT_EQ(keyboard.ReadKey(), '\r');
  // ReadKey found the key that WaitKeyPressed had left, so the count of waits stays at one.
  EXPECT_EQ(host.waits.size(), 1u);
}

}  // namespace
}  // namespace tarvo
