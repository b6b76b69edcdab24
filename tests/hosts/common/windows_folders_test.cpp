// Where Windows keeps the records and the settings, and the settings file's
// round trip there under a name of any letters.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <filesystem>
#include <sstream>

#include "hosts/common/data_directory.h"
#include "hosts/common/window_settings.h"
#include "platform/utf8_path.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

fs::path RoamingAppData() {
  wchar_t* roaming = nullptr;
  EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming), S_OK);
  const fs::path folder = roaming;
  CoTaskMemFree(roaming);
  return folder;
}

TEST(WindowsFolders, RecordsAndSettingsLiveInTheUsersApplicationData) {
  // Whatever HOME or XDG_DATA_HOME say: Windows names the folder.
  const Environment unix_like = [](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return "/home/player";
    if (name == "XDG_DATA_HOME") return "/home/player/.data";
    return std::nullopt;
  };
  const fs::path expected = RoamingAppData() / L"Tarvo Kels";
  EXPECT_EQ(ChooseDataDirectory(std::nullopt, true, unix_like), expected);
  EXPECT_EQ(UnnamedDataDirectory(std::nullopt, true, unix_like), std::nullopt);
  EXPECT_EQ(WindowSettingsPath(unix_like), expected / L"window.conf");
  // Headless, the current directory, and --data-dir as given.
  EXPECT_EQ(ChooseDataDirectory(std::nullopt, false, unix_like), fs::path("."));
  EXPECT_EQ(ChooseDataDirectory(fs::path("D:\\games"), true, unix_like), fs::path("D:\\games"));
}

TEST(WindowsFolders, SettingsAreKeptAndReadBackUnderAUnicodeName) {
  toolkit::TempDir temp("tarvo-settings");
  const fs::path path = temp.path() / PathFromUtf8("J\u00fcrg\u00e9n \u263a") / "window.conf";
  WindowSettings settings;
  settings.width = 1280;
  settings.height = 960;
  settings.fullscreen = true;
  settings.volume = 40;
  std::ostringstream warnings;
  SaveWindowSettings(path, settings, warnings);
  EXPECT_EQ(warnings.str(), "");
  EXPECT_EQ(LoadWindowSettings(path, warnings), settings);
  EXPECT_EQ(warnings.str(), "");
}

TEST(WindowsFolders, AReadOnlyRecordFileIsToldAndAWritableFolderKeepsRecords) {
  toolkit::TempDir temp("tarvo-keep");
  EXPECT_EQ(ProblemKeeping(temp.path(), "tarvo1.hgh", 56), std::nullopt);
  EXPECT_FALSE(RecordReadOnly(temp.path(), "tarvo1.hgh"));
  { std::ofstream(temp.path() / "tarvo1.hgh", std::ios::binary) << std::string(56, 'r'); }
  ASSERT_TRUE(SetFileAttributesW((temp.path() / "tarvo1.hgh").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(RecordReadOnly(temp.path(), "tarvo1.hgh"));
  SetFileAttributesW((temp.path() / "tarvo1.hgh").c_str(), FILE_ATTRIBUTE_NORMAL);
  // The probe of the folder leaves nothing behind.
  EXPECT_EQ(toolkit::DirectoryNames(temp.path()), std::vector<std::string>{"tarvo1.hgh"});
}

}  // namespace
}  // namespace tarvo
