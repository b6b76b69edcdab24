#include "hosts/common/window_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace tarvo {
namespace {

namespace fs = std::filesystem;

WindowSettings Sized(int width, int height, bool fullscreen, int volume, bool speak = false) {
  WindowSettings s;
  s.width = width;
  s.height = height;
  s.fullscreen = fullscreen;
  s.volume = volume;
  s.speak = speak;
  return s;
}

TEST(WindowSettingsText, WhatIsWrittenIsReadBack) {
  for (const WindowSettings& s :
       {Sized(1280, 960, false, 100), Sized(801, 577, true, 0), Sized(7680, 4320, false, 50),
        Sized(640, 480, false, 100, true), WindowSettings{}}) {
    const ParsedSettings parsed = ParseWindowSettings(FormatWindowSettings(s));
    ASSERT_TRUE(parsed.settings.has_value()) << parsed.problem;
    EXPECT_EQ(*parsed.settings, s) << FormatWindowSettings(s);
  }
}

TEST(WindowSettingsText, ReadsCommentsBlanksAndUnknownKeys) {
  // The spaces around the key and the value and the carriage return must be trimmed, or 700 would
  // not parse as a number. The text gives no fullscreen, so the false expected below is the
  // default.
  const ParsedSettings parsed =
      ParseWindowSettings("# mine\n\n  width = 700 \r\nheight=500\nzoom=9\nvolume=35\n");
  ASSERT_TRUE(parsed.settings.has_value()) << parsed.problem;
  EXPECT_EQ(*parsed.settings, Sized(700, 500, false, 35));
}

TEST(WindowSettingsText, SpeechIsRememberedOffUnlessTurnedOn) {
  EXPECT_FALSE(WindowSettings{}.speak);
  const ParsedSettings on = ParseWindowSettings("width=700\nheight=500\nspeak = 1\n");
  ASSERT_TRUE(on.settings.has_value()) << on.problem;
  EXPECT_EQ(*on.settings, Sized(700, 500, false, 100, true));
  const ParsedSettings off = ParseWindowSettings("speak=0\nvolume=20\n");
  ASSERT_TRUE(off.settings.has_value()) << off.problem;
  EXPECT_FALSE(off.settings->speak);
  EXPECT_EQ(off.settings->volume, 20);
  // A file of an earlier version, without the key: no speech.
  const ParsedSettings older = ParseWindowSettings("width=700\nheight=500\nvolume=35\n");
  ASSERT_TRUE(older.settings.has_value()) << older.problem;
  EXPECT_FALSE(older.settings->speak);
  EXPECT_NE(FormatWindowSettings(Sized(700, 500, false, 35, true)).find("\nspeak=1\n"),
            std::string::npos);
  EXPECT_NE(FormatWindowSettings(Sized(700, 500, false, 35)).find("\nspeak=0\n"),
            std::string::npos);
}

// The name becomes part of the test's name, so it must be unique in the suite and made of letters
// and digits. The problem is a piece of the expected message, not the whole of it.
struct Damage {
  const char* name;
  const char* text;
  const char* problem;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Damage.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }

class DamagedSettingsTest : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedSettingsTest, IsRefusedWithItsReason) {
  const ParsedSettings parsed = ParseWindowSettings(GetParam().text);
  EXPECT_FALSE(parsed.settings.has_value());
  EXPECT_NE(parsed.problem.find(GetParam().problem), std::string::npos) << parsed.problem;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedSettingsTest,
    ::testing::Values(Damage{"NoEquals", "width=700\nheight 500\n", "line 2"},
                      Damage{"NotANumber", "width=wide\nheight=500\n", "width"},
                      Damage{"TrailingJunk", "width=700px\nheight=500\n", "width"},
                      Damage{"TooSmall", "width=10\nheight=500\n", "width"},
                      Damage{"TooLarge", "width=700\nheight=99999\n", "height"},
                      Damage{"WiderThanAScreen", "width=7681\nheight=500\n", "width"},
                      Damage{"TallerThanAScreen", "width=700\nheight=4321\n", "height"},
                      Damage{"Gigabytes", "width=16384\nheight=16384\n", "width"},
                      Damage{"Overflow", "width=99999999999999999999\nheight=500\n", "width"},
                      Damage{"FullscreenNotZeroOrOne", "fullscreen=2\n", "fullscreen"},
                      Damage{"VolumeAbove100", "volume=101\n", "volume"},
                      Damage{"VolumeNegative", "volume=-1\n", "volume"},
                      Damage{"SpeakNotZeroOrOne", "speak=yes\n", "speak"},
                      Damage{"WidthAlone", "width=700\n", "height"},
                      Damage{"Binary", "\x01\x02\x03\n", "line 1"}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(WindowSettingsPath, FollowsTheConfigDirectoryRules) {
  // Stands in for the process environment, so the result does not depend on who runs the test. The
  // transparent std::less<> lets find take the string_view without building a string.
  const auto with = [](std::map<std::string, std::string, std::less<>> env) {
    return WindowSettingsPath([env](std::string_view name) -> std::optional<std::string> {
      const auto found = env.find(name);
      if (found == env.end()) return std::nullopt;
      return found->second;
    });
  };
  EXPECT_EQ(with({{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}}), "/c/tarvo-kels/window.conf");
  EXPECT_EQ(with({{"HOME", "/h"}}), "/h/.config/tarvo-kels/window.conf");
  // A relative XDG_CONFIG_HOME is passed over and HOME decides, as if only HOME were set.
  EXPECT_EQ(with({{"XDG_CONFIG_HOME", "rel"}, {"HOME", "/h"}}),
            "/h/.config/tarvo-kels/window.conf");
  // With neither variable there is no place for the file, and the path comes back empty.
  EXPECT_EQ(with({}), "");
}

TEST(WindowSettingsOverrides, OptionsWinForThisRun) {
  const WindowSettings kept = Sized(900, 700, true, 40);
  EXPECT_EQ(Overridden(kept, {}), kept);
  WindowOverrides scale;
  scale.scale = 2;
  EXPECT_EQ(Overridden(kept, scale), Sized(1280, 960, false, 40));
  WindowOverrides full;
  full.fullscreen = true;
  EXPECT_EQ(Overridden(Sized(900, 700, false, 40), full), Sized(900, 700, true, 40));
  EXPECT_EQ(Overridden(kept, {.fullscreen = true, .scale = 1, .volume = 0, .speak = {}}),
            Sized(640, 480, true, 0));
  // --speak and --no-speak each win over what was kept; neither keeps it.
  WindowOverrides speak;
  speak.speak = true;
  EXPECT_EQ(Overridden(kept, speak), Sized(900, 700, true, 40, true));
  const WindowSettings speaking = Sized(900, 700, false, 40, true);
  WindowOverrides silent;
  silent.speak = false;
  EXPECT_EQ(Overridden(speaking, silent), Sized(900, 700, false, 40));
  EXPECT_EQ(Overridden(speaking, {}), speaking);
}

class WindowSettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tarvo-settings-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so root_ may take the pattern only
    // after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Neither config nor tarvo-kels exists yet. Tests that place something there create the parent
    // first; the saving test leaves that to SaveWindowSettings.
    path_ = root_ / "config" / "tarvo-kels" / "window.conf";
  }
  // remove_all deletes a symbolic link itself and not what it leads to, which matters for the test
  // that links to /dev/zero.
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_, path_;
  std::ostringstream warnings_;
};

TEST_F(WindowSettingsFileTest, AMissingFileGivesTheDefaultsQuietly) {
  EXPECT_EQ(LoadWindowSettings(path_, warnings_), WindowSettings{});
  EXPECT_EQ(warnings_.str(), "");
}

TEST_F(WindowSettingsFileTest, SavedSettingsAreLoadedAgain) {
  SaveWindowSettings(path_, Sized(1000, 750, true, 60), warnings_);
  EXPECT_EQ(LoadWindowSettings(path_, warnings_), Sized(1000, 750, true, 60));
  SaveWindowSettings(path_, Sized(1000, 750, true, 60, true), warnings_);
  EXPECT_EQ(LoadWindowSettings(path_, warnings_), Sized(1000, 750, true, 60, true));
  EXPECT_EQ(warnings_.str(), "");
  std::ifstream in(path_);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("width=1000\nheight=750\nfullscreen=1\nvolume=60\nspeak=1\n"),
            std::string::npos)
      << text.str();
  EXPECT_FALSE(fs::exists(path_.string() + ".new"));
}

TEST_F(WindowSettingsFileTest, ADamagedFileIsIgnoredWithOneWarning) {
  fs::create_directories(path_.parent_path());
  std::ofstream(path_) << "width=800\nheight=600\nvolume=loud\nfullscreen=7\n";
  // The width and height in this file are valid, yet they are dropped too: one bad value discards
  // the whole file.
  EXPECT_EQ(LoadWindowSettings(path_, warnings_), WindowSettings{});
  const std::string said = warnings_.str();
  // Two values are bad, but one newline means that a single line was written.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find(path_.string()), std::string::npos) << said;
}

TEST(VolumeGainTest, SilentToFullSquared) {
  // The gain is the square of volume / 100, so 50 gives 0.5 * 0.5 = 0.25. Both ends must be exact;
  // the middle may differ by rounding.
  EXPECT_EQ(VolumeGain(0), 0.0f);
  EXPECT_FLOAT_EQ(VolumeGain(50), 0.25f);
  EXPECT_EQ(VolumeGain(100), 1.0f);
}

TEST_F(WindowSettingsFileTest, AnUnwritableDirectoryIsAWarningOnly) {
  // A regular file in the place of a directory makes the save fail even for root, whom permission
  // bits would not stop.
  std::ofstream(root_ / "config") << "a file where the directory should be";
  SaveWindowSettings(path_, Sized(1000, 750, false, 60), warnings_);
  EXPECT_NE(warnings_.str().find("cannot write the settings file"), std::string::npos)
      << warnings_.str();
}

// Only a regular file is read, and only a small one: a FIFO does not hold
// the start, a link to a device is not read without end.
struct Unreadable {
  const char* name;
  std::function<void(const fs::path&)> make;
  const char* problem;
};

void PrintTo(const Unreadable& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in ::testing::Test a
// second time beside the fixture's.
class UnreadableSettingsTest : public WindowSettingsFileTest,
                               public ::testing::WithParamInterface<Unreadable> {};

TEST_P(UnreadableSettingsTest, GivesTheDefaultsAndOneWarning) {
  fs::create_directories(path_.parent_path());
  GetParam().make(path_);
  EXPECT_EQ(LoadWindowSettings(path_, warnings_), WindowSettings{});
  const std::string said = warnings_.str();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find(path_.string()), std::string::npos) << said;
  EXPECT_NE(said.find(GetParam().problem), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UnreadableSettingsTest,
    ::testing::Values(Unreadable{"Fifo",
                                 [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                                 "not a regular file"},
                      Unreadable{"LinkToDevZero",
                                 [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
                                 "not a regular file"},
                      Unreadable{"Directory", [](const fs::path& p) { fs::create_directory(p); },
                                 "not a regular file"},
                      Unreadable{"TooLarge",
                                 [](const fs::path& p) {
                                   // The padding is one long comment, so the text itself is valid
                                   // and only its size can be refused. The message below spells
                                   // the limit out and must change together with
                                   // kMaxSettingsBytes.
                                   std::ofstream(p) << "width=800\nheight=600\n"
                                                    << std::string(kMaxSettingsBytes, '#') << "\n";
                                 },
                                 "larger than 16384 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowSettingsFileTest, ALinkToASettingsFileKeptElsewhereIsRead) {
  fs::create_directories(path_.parent_path());
  std::ofstream(root_ / "kept.conf") << "width=900\nheight=700\n";
  fs::create_symlink(root_ / "kept.conf", path_);
  // The link is followed because it leads to a regular file. Fullscreen and volume are the
  // defaults, as the kept file gives only a size.
  EXPECT_EQ(LoadWindowSettings(path_, warnings_), Sized(900, 700, false, 100));
  EXPECT_EQ(warnings_.str(), "");
}

// The new file has a name of its own, created without following a link:
// whatever was planted under the old fixed name window.conf.new stays as it
// is, and so does what it leads to.
struct Planted {
  const char* name;
  std::function<void(const fs::path& at, const fs::path& target)> make;
};

void PrintTo(const Planted& c, std::ostream* os) { *os << c.name; }

class PlantedNewFileTest : public WindowSettingsFileTest,
                           public ::testing::WithParamInterface<Planted> {};

TEST_P(PlantedNewFileTest, IsLeftAsItIsAndTheSettingsAreSaved) {
  fs::create_directories(path_.parent_path());
  const fs::path planted = path_.string() + ".new";
  const fs::path target = root_ / "precious";
  std::ofstream(target) << "precious";
  GetParam().make(planted, target);
  // symlink_status looks at the entry itself. With status, a link replaced by a regular file would
  // go unnoticed, since the link's target is a regular file too.
  const fs::file_type kind = fs::symlink_status(planted).type();
  SaveWindowSettings(path_, Sized(1000, 750, false, 60), warnings_);
  EXPECT_EQ(warnings_.str(), "");
  EXPECT_EQ(LoadWindowSettings(path_, warnings_), Sized(1000, 750, false, 60));
  EXPECT_EQ(fs::symlink_status(planted).type(), kind);
  std::ifstream in(target);
  std::stringstream text;
  text << in.rdbuf();
  // Writing through the planted link would have changed this text.
  EXPECT_EQ(text.str(), "precious");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_.parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  // The order of a directory_iterator is unspecified, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"window.conf", "window.conf.new"}))
      << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(
    Plants, PlantedNewFileTest,
    ::testing::Values(
        Planted{"Link", [](const fs::path& at, const fs::path& to) { fs::create_symlink(to, at); }},
        Planted{"Fifo", [](const fs::path& at,
                           const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        Planted{"Directory",
                [](const fs::path& at, const fs::path&) { fs::create_directory(at); }}),
    [](const auto& info) { return std::string(info.param.name); });

fs::path ReadLinkOrNothing(const fs::path& link) {
  std::error_code error;
  return fs::read_symlink(link, error);
}

std::vector<std::string> Names(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A settings file kept elsewhere (a dotfiles folder) behind a link: the save
// writes the file the link leads to, and the link stays a link.
struct Linked {
  const char* name;
  // Makes the link at `at` to `target`, by way of what it returns.
  std::function<fs::path(const fs::path& at, const fs::path& target)> make;
  std::vector<std::string> beside_target;
};

void PrintTo(const Linked& c, std::ostream* os) { *os << c.name; }

class LinkedSettingsTest : public WindowSettingsFileTest,
                           public ::testing::WithParamInterface<Linked> {};

TEST_P(LinkedSettingsTest, TheSaveWritesThroughTheLink) {
  fs::create_directories(path_.parent_path());
  const fs::path dotfiles = root_ / "dotfiles";
  const fs::path target = dotfiles / "window.conf";
  fs::create_directories(dotfiles);
  std::ofstream(target) << "width=900\nheight=700\n";
  const fs::path leads_to = GetParam().make(path_, target);
  SaveWindowSettings(path_, Sized(1000, 750, true, 60), warnings_);
  EXPECT_EQ(warnings_.str(), "");
  EXPECT_EQ(fs::symlink_status(path_).type(), fs::file_type::symlink);
  EXPECT_EQ(ReadLinkOrNothing(path_), leads_to);
  EXPECT_EQ(fs::symlink_status(target).type(), fs::file_type::regular);
  EXPECT_EQ(LoadWindowSettings(target, warnings_), Sized(1000, 750, true, 60));
  EXPECT_EQ(LoadWindowSettings(path_, warnings_), Sized(1000, 750, true, 60));
  EXPECT_EQ(Names(path_.parent_path()), std::vector<std::string>{"window.conf"});
  EXPECT_EQ(Names(dotfiles), GetParam().beside_target) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Links, LinkedSettingsTest,
                         ::testing::Values(Linked{"Absolute",
                                                  [](const fs::path& at, const fs::path& target) {
                                                    fs::create_symlink(target, at);
                                                    return target;
                                                  },
                                                  {"window.conf"}},
                                           Linked{"Relative",
                                                  [](const fs::path& at, const fs::path&) {
                                                    const fs::path text =
                                                        "../../dotfiles/window.conf";
                                                    fs::create_symlink(text, at);
                                                    return text;
                                                  },
                                                  {"window.conf"}},
                                           Linked{"ThroughAnotherLink",
                                                  [](const fs::path& at, const fs::path& target) {
                                                    const fs::path middle =
                                                        target.parent_path() / "middle";
                                                    fs::create_symlink("window.conf", middle);
                                                    fs::create_symlink(middle, at);
                                                    return middle;
                                                  },
                                                  {"middle", "window.conf"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowSettingsFileTest, ThroughALinkAPlantedNewFileIsLeftAsItIs) {
  fs::create_directories(path_.parent_path());
  fs::create_directories(root_ / "dotfiles");
  const fs::path target = root_ / "dotfiles" / "window.conf";
  const fs::path precious = root_ / "precious";
  std::ofstream(precious) << "precious";
  fs::create_symlink(precious, target.string() + ".new");
  fs::create_symlink(target, path_);
  SaveWindowSettings(path_, Sized(1000, 750, false, 60), warnings_);
  EXPECT_EQ(warnings_.str(), "");
  EXPECT_EQ(ReadLinkOrNothing(path_), target);
  EXPECT_EQ(LoadWindowSettings(target, warnings_), Sized(1000, 750, false, 60));
  EXPECT_EQ(ReadLinkOrNothing(target.string() + ".new"), precious);
  std::ifstream in(precious);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "precious");
  EXPECT_EQ(Names(root_ / "dotfiles"),
            (std::vector<std::string>{"window.conf", "window.conf.new"}));
}

TEST_F(WindowSettingsFileTest, ADanglingLinkGetsItsFileMade) {
  fs::create_directories(path_.parent_path());
  fs::create_directories(root_ / "dotfiles");
  const fs::path target = root_ / "dotfiles" / "window.conf";
  fs::create_symlink(target, path_);
  SaveWindowSettings(path_, Sized(1000, 750, false, 60), warnings_);
  EXPECT_EQ(warnings_.str(), "");
  EXPECT_EQ(ReadLinkOrNothing(path_), target);
  EXPECT_EQ(LoadWindowSettings(target, warnings_), Sized(1000, 750, false, 60));
}

// No folder is made where the link leads: the link may be meant for a
// folder not mounted now, and the next save finds it there.
TEST_F(WindowSettingsFileTest, ALinkIntoAMissingFolderIsLeftWithAWarning) {
  fs::create_directories(path_.parent_path());
  const fs::path target = root_ / "unmounted" / "window.conf";
  fs::create_symlink(target, path_);
  SaveWindowSettings(path_, Sized(1000, 750, false, 60), warnings_);
  EXPECT_NE(warnings_.str().find("cannot write the settings file " + target.string()),
            std::string::npos)
      << warnings_.str();
  EXPECT_EQ(ReadLinkOrNothing(path_), target);
  EXPECT_FALSE(fs::exists(root_ / "unmounted"));
}

TEST_F(WindowSettingsFileTest, ALoopOfLinksIsLeftWithAWarning) {
  fs::create_directories(path_.parent_path());
  fs::create_symlink("window.conf", path_);
  SaveWindowSettings(path_, Sized(1000, 750, false, 60), warnings_);
  EXPECT_NE(warnings_.str().find("cannot write the settings file"), std::string::npos)
      << warnings_.str();
  EXPECT_EQ(ReadLinkOrNothing(path_), "window.conf");
  EXPECT_EQ(Names(path_.parent_path()), std::vector<std::string>{"window.conf"});
}

}  // namespace
}  // namespace tarvo
