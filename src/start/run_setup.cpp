#include "start/run_setup.h"

#include "hosts/common/data_directory.h"
#include "media/record_file.h"
#include "platform/utf8_path.h"

namespace tarvo {

namespace {

int ButtonCount(const std::string& mouse) { return mouse == "none" ? 0 : std::stoi(mouse); }

}  // namespace

MachineConfig MakeConfig(const RunOptions& o, const std::filesystem::path& directory) {
  MachineConfig config;
  config.directory = directory;
  config.adapter = o.adapter;
  config.mouse_buttons = ButtonCount(o.mouse.value_or(o.headless ? "none" : "2"));
  config.heap_bytes = o.heap;
  config.seed = o.seed;
  return config;
}

std::optional<std::filesystem::path> DataDirectory(const RunOptions& o, Host& host) {
  std::optional<std::filesystem::path> given;
  if (o.data_dir) given = PathFromUtf8(*o.data_dir);
  if (const auto unnamed = UnnamedDataDirectory(given, !o.headless, ProcessEnvironment)) {
    host.ReportFatal("cannot use the data directory " + *unnamed);
    return std::nullopt;
  }
  std::filesystem::path directory = ChooseDataDirectory(given, !o.headless, ProcessEnvironment);
  // A directory that is there but keeps nothing is told now, not after a whole evening's play.
  auto problem = PrepareDataDirectory(directory);
  if (!problem) problem = ProblemKeeping(directory, kRecordFileName, kRecordFileSize);
  if (problem) {
    host.ReportFatal("cannot use the data directory " + Utf8(directory) + ": " + *problem);
    return std::nullopt;
  }
  // As on a DOS disk, a read-only record file is played with and fails the save.
  if (RecordReadOnly(directory, kRecordFileName)) {
    std::filesystem::path shown = std::filesystem::absolute(directory).lexically_normal();
    if (!shown.has_filename()) shown = shown.parent_path();
    host.ReportProblem(std::string(kRecordFileName) + " in " + Utf8(shown) +
                       " is read-only: the game plays with the records it holds, but new "
                       "records cannot be kept");
  }
  return directory;
}

}  // namespace tarvo
