#include "questions/boss_screen.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "media/mouse.h"
#include "media/picture_save.h"
#include "media/record_file.h"
#include "platform/machine.h"
#include "state/game_state.h"

namespace tarvo {

namespace {

constexpr std::string_view kTempFileName = "temp.scr";

// The picture cannot be saved or read back: the message, then the records
// saved as at a normal end, and the I/O result as the exit code. A half
// written "temp.scr" goes first: on a full disk it holds the room the records need.
[[noreturn]] void EndAfterFileFault(int code, std::string_view doing) {
  const std::string message = "IOError #" + std::to_string(code) + std::string(doing);
  const std::string reason = PC().files.FailureReason();
  PC().console.WriteLn(message);
  DeleteTempFileOfThisRun();
  SaveRecord();
  G.RecordSaved = true;
  PC().ReportFatal(message + " (" + std::string(kTempFileName) + ": " + reason +
                   "); the records are saved");
  throw ProgramExit{code};
}

// A close or delete of "temp.scr" that fails ends the program with the run
// time's report and number; the session's records are saved on the way out.
template <typename Step>
auto KeepingRecords(Step step) {
  try {
    return step();
  } catch (const ProgramExit&) {
    Files& files = PC().files;
    files.SetChecking(false);
    files.IoResult();
    DeleteTempFileOfThisRun();
    SaveRecord();
    G.RecordSaved = true;
    PC().ReportFatal("the records are saved");
    throw;
  }
}

void RunCommandLoop() {
  Console& console = PC().console;
  for (;;) {
    console.Write("C:\\>");
    const std::string line = console.ReadLn();
    if (line == "exit" || line == "EXIT") return;
    if (line == "cls" || line == "CLS") {
      console.ClrScr();
    } else if (static_cast<std::size_t>(std::count(line.begin(), line.end(), ' ')) < line.size()) {
      console.WriteLn("Bad command or file name");
      console.WriteLn();
    }
  }
}

}  // namespace

void ShowBossScreen() {
  Display& d = PC().display;
  Console& console = PC().console;
  PlaneBufferSet PlaneBuffers{};
  bool SavedInMemory = false;

  if (G.MouseMode) ShowPointer(false);
  console.SetDirectVideo(false);
  if (AllocatePlaneBuffers(PlaneBuffers)) {
    SavePlanesToMemory(PlaneBuffers);
    SavedInMemory = true;
  } else {
    G.TempFileWritten = true;
    const int code = KeepingRecords([] { return SavePlanesToFile(kTempFileName); });
    if (code != 0) EndAfterFileFault(code, " while saving screen to disk");
  }
  d.ClearDevice();
  console.TextMode();
  console.TextColor(15);
  console.WriteLn("Type EXIT to return...");
  console.WriteLn();
  console.TextColor(14);
  RunCommandLoop();

  int driver = G.GraphDriver, mode = G.GraphMode;
  d.InitGraph(driver, mode, "");
  G.GraphDriver = static_cast<std::int16_t>(driver);
  G.GraphMode = static_cast<std::int16_t>(mode);
  d.SetPalette(3, 5);
  d.SetRGBPalette(6, 0, 0, 0);
  d.SetRGBPalette(7, 112, 96, 0);
  if (SavedInMemory) {
    d.SetVisualPage(1);
    d.ClearDevice();
    LoadPlanesFromMemory(PlaneBuffers);
    d.SetVisualPage(0);
    ReleasePlaneBuffers(PlaneBuffers);
  } else {
    d.SetVisualPage(1);
    const int code = KeepingRecords([] { return LoadPlanesFromFile(kTempFileName); });
    d.SetVisualPage(0);
    if (code != 0) EndAfterFileFault(code, " while reading screen from disk");
  }
  G.Reply = 0;
  console.SetDirectVideo(true);
  if (!SavedInMemory && TempFileExists()) {
    KeepingRecords([] {
      Files& files = PC().files;
      files.SetChecking(true);
      files.Erase(kTempFileName);
      files.SetChecking(false);
    });
  }
  G.TempFileWritten = false;
  if (G.MouseMode) ShowPointer(true);
}

bool TempFileExists() {
  Files& files = PC().files;
  G.TempFile = files.Reset(kTempFileName, 128);
  files.Close(G.TempFile);
  return files.IoResult() == 0;
}

void DeleteTempFileOfThisRun() {
  if (!G.TempFileWritten) return;
  G.TempFileWritten = false;
  Files& files = PC().files;
  // On the way out a failure here is not reported: the run ends anyway.
  files.SetChecking(false);
  // Only a file this run made: whatever refused the save stays as it is.
  if (!files.Holds(kTempFileName) || !TempFileExists()) return;
  files.Erase(kTempFileName);
  files.IoResult();
}

}  // namespace tarvo
