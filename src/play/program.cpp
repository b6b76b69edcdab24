#include "play/program.h"

#include <string>

#include "media/mouse.h"
#include "media/record_file.h"
#include "media/window_stack.h"
#include "play/round_engine.h"
#include "questions/boss_screen.h"
#include "questions/instructions.h"
#include "questions/key_assignment.h"
#include "questions/level_question.h"
#include "questions/mouse_question.h"
#include "questions/round_questions.h"
#include "questions/startup_prompts.h"
#include "screen/title_screen.h"
#include "state/game_state.h"
#include "state/levels.h"

namespace tarvo {

namespace {

constexpr std::uint8_t kNumLockOnly = 0x20;

[[noreturn]] void FailGraphics() {
  PC().console.WriteLn("Graphics error:" + Display::GraphErrorMsg(G.GraphError));
  throw ProgramExit{1};
}

// A display that opens but cannot show the game: the refusal, the key left
// waiting for the system, exit code 0.
[[noreturn]] void RefuseDisplay(int x, int y, const char* message, const char* below) {
  Display& d = PC().display;
  d.OutTextXY(x, y, message);
  d.OutTextXY(x, y + d.TextHeight(message), below);
  PC().keyboard.WaitKeyPressed();
  d.ClearDevice();
  throw ProgramExit{0};
}

void SetStartValues() {
  G.SoundOn = true;
  G.RepeatTaken = false;
  G.TwoButtonMouse = G.ThreeButtonMouse = false;
  G.QuitRequested = G.PlayAgainAsked = false;
  G.ResetKeysAsked = G.KeysRedefined = G.KeepMouseAsked = false;
  G.MouseMode = G.LevelPrompt = false;
  for (int level = 1; level <= kLevelCount; ++level) ForLevel(level).GamesAtLevel = 0;
  G.BestValue = 0;
  for (Text* text : {&G.ScoreText, &G.SequenceText, &G.BestText, &G.HighScoreText}) *text = "0";
  G.ChampionText.clear();
  G.Level.clear();
}

void ReadyToPlay() {
  if (!G.MouseMode) {
    AskRedefineKeys();
    PressEnterToBegin();
  } else {
    ClickWhenReady();
    ConfinePointerToBoard();
  }
}

void StartUp() {
  PC().keyboard.SetState(kNumLockOnly);
  LoadRecord();
  G.RecordLoaded = true;
  PC().random.Randomize();
  Display& d = PC().display;
  d.SetColor(6);
  d.SetBkColor(6);
  SetStartValues();
  AskSound();
  d.SetVisualPage(1);
  DrawTitlePanel();
  DrawScorePanel();
  DrawBoard();
  d.SetVisualPage(0);
  StartFlourish();
  G.MouseSetUp = true;
  SetUpMouse();
  if (G.MousePresent) AskUseMouse();
  AskInstructions();
  AskLevel();
  ReadyToPlay();
}

void MainLoop() {
  do {
    PlayGame();
    if (!G.QuitRequested) {
      AskPlayAgain();
      if (G.QuitRequested) G.PlayAgainAsked = true;
    }
    if (!G.QuitRequested && !G.ResetKeysAsked) {
      if (!G.MouseMode) {
        AskResetKeys();
      } else if (!G.KeepMouseAsked) {
        AskKeepMouse();
        if (!G.MouseMode) AskResetKeys();
      }
    }
    if (!G.QuitRequested) {
      AskLevel();
      if (G.MouseMode) {
        ClickWhenReady();
      } else {
        PressEnterToBegin();
      }
    }
    if (G.QuitRequested && !G.PlayAgainAsked) {
      AskPlayAgain();
      if (!G.QuitRequested) ResumeAfterQuit();
    }
  } while (!G.QuitRequested);
}

void ShutDown() {
  SaveRecord();
  G.RecordSaved = true;
  ShowNotice();
  MouseReset();
  G.MouseSetUp = false;
  PC().display.CloseGraph();
  PC().console.TextMode();
  PC().keyboard.SetBreakCheck(true);
  PC().keyboard.SetState(0);
  PC().console.ClrScr();
}

// The player closed the window (or the scripted input ended, the display
// went away, a stop signal came): once the records are in memory that is
// quitting, so nothing they hold is lost, then code is the exit code.
int ClosedByPlayer(int code) {
  if (!G.RecordLoaded) return code;
  KeepRecordBeingEntered();
  DeleteTempFileOfThisRun();
  if (!G.RecordSaved) SaveRecord();
  MouseReset();
  G.MouseSetUp = false;
  return code;
}

}  // namespace

void CheckDisplay() {
  Display& d = PC().display;
  G.GraphDriver = kDetect;
  G.GraphMode = 0;
  int driver = G.GraphDriver, mode = G.GraphMode;
  d.InitGraph(driver, mode, "");
  G.GraphDriver = static_cast<std::int16_t>(driver);
  G.GraphMode = static_cast<std::int16_t>(mode);
  G.DisplayOk = false;
  G.GraphError = static_cast<std::int16_t>(d.GraphResult());
  if (G.GraphError != kGrOk) FailGraphics();

  if (d.GetMaxColor() > 14) {
    if (d.GetMaxX() != 639 || d.GetMaxY() != 199) {
      G.DisplayOk = true;
      G.GraphDriver = kEgaDriver;
      G.GraphMode = 0;
      driver = G.GraphDriver;
      mode = G.GraphMode;
      d.InitGraph(driver, mode, "");
      G.GraphDriver = static_cast<std::int16_t>(driver);
      G.GraphMode = static_cast<std::int16_t>(mode);
      G.GraphError = static_cast<std::int16_t>(d.GraphResult());
      if (G.GraphError != kGrOk) FailGraphics();
      d.SetRGBPalette(6, 0, 0, 0);
    } else {
      G.DisplayOk = true;
    }
  } else if (d.GetMaxX() == 639 && d.GetMaxY() == 199) {
    RefuseDisplay(110, 90, "EGA or better is required for this program to run.",
                  "         Press any key to return to dos.          ");
  } else {
    RefuseDisplay(20, 190, "This program must run on a 640x200 resolution",
                  "       Press any key to return to dos.       ");
  }
}

void ResumeAfterQuit() {
  if (G.MouseMode) AskKeepMouse();
  AskLevel();
  ReadyToPlay();
}

namespace {

// What a host ends the program with where it stands: a close.
int EndWhereItStands() {
  try {
    return ClosedByPlayer(0);
  } catch (const ProgramExit& exit) {
    if (G.MouseSetUp) MouseReset();
    return exit.code;
  }
}

// Only while the program runs, bound to its machine.
class EndingWhereItStands {
 public:
  explicit EndingWhereItStands(Machine& machine) : machine_(machine) {
    machine_.end_where_it_stands = EndWhereItStands;
  }
  ~EndingWhereItStands() { machine_.end_where_it_stands = nullptr; }
  EndingWhereItStands(const EndingWhereItStands&) = delete;
  EndingWhereItStands& operator=(const EndingWhereItStands&) = delete;

 private:
  Machine& machine_;
};

}  // namespace

int RunProgram(Machine& machine) {
  BindMachine bind(machine);
  // Each run starts from the designed start values, as a new process would.
  ResetGameState();
  const EndingWhereItStands ending(machine);
  try {
    try {
      InitWindowStack();
      PC().keyboard.SetBreakCheck(false);
      CheckDisplay();
      StartUp();
      MainLoop();
      ShutDown();
      return 0;
    } catch (const WindowClosed& closed) {
      return ClosedByPlayer(closed.code);
    }
  } catch (const ProgramExit& exit) {
    // Every way out takes this run's picture file with it (a mistyped
    // headless line too).
    DeleteTempFileOfThisRun();
    if (G.MouseSetUp) MouseReset();
    return exit.code;
  }
}

}  // namespace tarvo
