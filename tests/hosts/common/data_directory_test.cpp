#include "hosts/common/data_directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

using Variables = std::map<std::string, std::string, std::less<>>;

// The lambda holds its own copy of the map, so it stays usable after the argument is gone. A
// variable set to "" comes back as an empty string and a missing one as nullopt, which lets the
// tables tell "HOME is empty" from "HOME is not set".
Environment EnvironmentOf(const Variables& variables) {
  return [variables](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

struct Choice {
  const char* name;
  // nullopt means the option was not given, which differs from an option given as an empty path.
  std::optional<fs::path> given;
  bool window;
  Variables environment;
  // Empty when no directory can be named.
  fs::path expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const Choice& c, std::ostream* os) { *os << c.name; }

class ChooseDataDirectoryTest : public ::testing::TestWithParam<Choice> {};

TEST_P(ChooseDataDirectoryTest, PicksTheDirectory) {
  const Choice& c = GetParam();
  const Environment environment = EnvironmentOf(c.environment);
  EXPECT_EQ(ChooseDataDirectory(c.given, c.window, environment), c.expected);
}

// The rows fix the order: the option wins just as given, then in a window an absolute
// XDG_DATA_HOME, then HOME. So /x/data gives /x/data/tarvo-kels, but the relative "data" is passed
// over and /home/p gives /home/p/.local/share/tarvo-kels. Without a window both variables are
// ignored and the answer is ".".
INSTANTIATE_TEST_SUITE_P(
    Rules, ChooseDataDirectoryTest,
    ::testing::Values(
        Choice{"OptionInWindow", "/srv/games", true, {{"XDG_DATA_HOME", "/x"}}, "/srv/games"},
        Choice{"OptionHeadless", "old-disk", false, {{"HOME", "/home/p"}}, "old-disk"},
        Choice{"Variable",
               {},
               true,
               {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/p"}},
               "/x/data/tarvo-kels"},
        Choice{
            "DefaultUnderHome", {}, true, {{"HOME", "/home/p"}}, "/home/p/.local/share/tarvo-kels"},
        Choice{"EmptyVariableIgnored",
               {},
               true,
               {{"XDG_DATA_HOME", ""}, {"HOME", "/home/p"}},
               "/home/p/.local/share/tarvo-kels"},
        Choice{"RelativeVariableIgnored",
               {},
               true,
               {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/p"}},
               "/home/p/.local/share/tarvo-kels"},
        Choice{
            "HeadlessKeepsCurrent", {}, false, {{"XDG_DATA_HOME", "/x"}, {"HOME", "/home/p"}}, "."},
        Choice{"NoHomeNoChoice", {}, true, {}, ""}),
    [](const ::testing::TestParamInfo<Choice>& info) { return std::string(info.param.name); });

struct Unnamed {
  const char* name;
  std::optional<fs::path> given;
  Variables environment;
  std::vector<std::string> said;  // empty: a directory is named
};

void PrintTo(const Unnamed& c, std::ostream* os) { *os << c.name; }

class UnnamedDataDirectoryTest : public ::testing::TestWithParam<Unnamed> {};

// The message names the option or the variables that left no directory.
TEST_P(UnnamedDataDirectoryTest, NamesWhatIsEmpty) {
  const Unnamed& c = GetParam();
  const Environment environment = EnvironmentOf(c.environment);
  // The window flag is fixed at true because a headless run falls back to "." and needs no
  // variable.
  const std::optional<std::string> message = UnnamedDataDirectory(c.given, true, environment);
  // Must stop the test on a mismatch, since the loop below dereferences the message.
  ASSERT_EQ(message.has_value(), !c.said.empty()) << message.value_or("");
  for (const std::string& words : c.said) {
    EXPECT_NE(message->find(words), std::string::npos) << *message;
  }
  // A message has to appear exactly when the chooser returns an empty path.
  EXPECT_EQ(message.has_value(), ChooseDataDirectory(c.given, true, environment).empty());
}

// EmptyOption fails although HOME is set: an option given empty does not fall back to the
// variables. A relative option such as "d" is accepted, unlike a relative XDG_DATA_HOME.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnnamedDataDirectoryTest,
    ::testing::Values(
        Unnamed{"EmptyOption", fs::path(), {{"HOME", "/home/p"}}, {"--data-dir", "empty"}},
        Unnamed{"NoHome", {}, {}, {"HOME is not set", "XDG_DATA_HOME is not set", "--data-dir"}},
        Unnamed{"EmptyHome", {}, {{"HOME", ""}}, {"HOME is empty"}},
        Unnamed{"RelativeVariable",
                {},
                {{"XDG_DATA_HOME", "data"}},
                {"XDG_DATA_HOME is not an absolute path"}},
        Unnamed{"EmptyVariable", {}, {{"XDG_DATA_HOME", ""}}, {"XDG_DATA_HOME is empty"}},
        Unnamed{"Option", fs::path("d"), {}, {}}, Unnamed{"Home", {}, {{"HOME", "/home/p"}}, {}}),
    [](const ::testing::TestParamInfo<Unnamed>& info) { return std::string(info.param.name); });

class PrepareDataDirectoryTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so this has to stay above root_, which
  // reads its path.
  toolkit::TempDir temp_{"tarvo-data"};
  fs::path root_ = temp_.path();
};

TEST_F(PrepareDataDirectoryTest, CreatesMissingParents) {
  const fs::path directory = root_ / "home" / ".local" / "share" / "tarvo-kels";
  EXPECT_EQ(PrepareDataDirectory(directory), std::nullopt);
  EXPECT_TRUE(fs::is_directory(directory));
}

TEST_F(PrepareDataDirectoryTest, LeavesAnExistingOneAsItIs) {
  // The stream is a temporary, so the text is flushed and the file closed before the next
  // statement runs.
  std::ofstream(root_ / "TARVO1.HGH") << "old disk";
  EXPECT_EQ(PrepareDataDirectory(root_), std::nullopt);
  std::ifstream in(root_ / "TARVO1.HGH");
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "old disk");
}

TEST_F(PrepareDataDirectoryTest, SaysWhyItCannotBeCreated) {
  std::ofstream(root_ / "a-file") << "x";
  const auto below_a_file = PrepareDataDirectory(root_ / "a-file" / "tarvo-kels");
  ASSERT_TRUE(below_a_file.has_value());
  // The first letter is left out so that "Not a directory" and "not a directory" both match.
  EXPECT_NE(below_a_file->find("ot a directory"), std::string::npos) << *below_a_file;
  EXPECT_TRUE(PrepareDataDirectory(root_ / "a-file").has_value());
  const auto no_home = PrepareDataDirectory({});
  ASSERT_TRUE(no_home.has_value());
  EXPECT_NE(no_home->find("--data-dir"), std::string::npos) << *no_home;
}

// Whether the records could be kept is found by trying, as the player the
// program runs as: root, whom mode bits do not stop, tries as another user.
struct KeepingCase {
  const char* name;
  mode_t directory_mode;
  int record_mode;  // -1: no record file; 0 with fifo: a FIFO there
  bool fifo;
  const char* problem;  // a part of the reason, or "" when the records can be kept
};

void PrintTo(const KeepingCase& c, std::ostream* os) { *os << c.name; }

class ProblemKeepingTest : public ::testing::TestWithParam<KeepingCase> {};

TEST_P(ProblemKeepingTest, TriesAsThePlayer) {
  const KeepingCase& c = GetParam();
  toolkit::TempDir temp{"tarvo-keeping"};
  const fs::path directory = temp / "data";
  fs::create_directory(directory);
  const fs::path record = directory / "tarvo1.hgh";
  if (c.fifo) {
    ASSERT_EQ(::mkfifo(record.c_str(), 0666), 0);
  } else if (c.record_mode >= 0) {
    std::ofstream(record) << "records";
    ASSERT_EQ(::chmod(record.c_str(), static_cast<mode_t>(c.record_mode)), 0);
  }
  ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(directory.c_str(), c.directory_mode), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::seteuid(65534), 0);
  }
  const std::optional<std::string> problem = ProblemKeeping(directory, "tarvo1.hgh", 56);
  if (root) {
    ASSERT_EQ(::seteuid(0), 0);
  }
  ::chmod(directory.c_str(), 0755);
  if (std::string(c.problem).empty()) {
    EXPECT_EQ(problem, std::nullopt) << problem.value_or("");
  } else {
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
  }
  EXPECT_EQ(toolkit::DirectoryNames(directory).size(), c.record_mode >= 0 || c.fifo ? 1u : 0u)
      << "the try leaves nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Directories, ProblemKeepingTest,
    ::testing::Values(KeepingCase{"Writable", 0777, -1, false, ""},
                      KeepingCase{"WritableWithItsRecord", 0777, 0666, false, ""},
                      KeepingCase{"TakesNoNewFile", 0555, -1, false, "Permission denied"},
                      KeepingCase{"SharedScoreFileWritableInPlace", 0555, 0666, false, ""},
                      KeepingCase{"NeitherDirectoryNorRecordWritable", 0555, 0644, false,
                                  "Permission denied"},
                      KeepingCase{"ReadOnlyRecordIsPlayedWith", 0777, 0444, false, ""},
                      KeepingCase{"FifoAsTheRecord", 0777, 0, true, "not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo
