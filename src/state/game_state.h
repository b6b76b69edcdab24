#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvo {

// A length-counted text of at most 255 characters, as the game's strings are.
using Text = std::string;

struct WindowEntry {
  std::int16_t ViewX1 = 0, ViewY1 = 0, ViewX2 = 0, ViewY2 = 0;
  std::int16_t PosX = 0, PosY = 0;
  std::uint8_t* Image = nullptr;
  std::size_t ImageBytes = 0;  // what the picture block took from the heap
  std::uint16_t Colour = 0;
};

struct MouseInfoRecord {
  std::uint8_t Present = 0;
  std::uint16_t Buttons = 0;
};

// Every item of the game's state, zero at load as in the original program.
struct GameState {
  // Flags.
  bool SoundOn = false;
  bool MouseMode = false;
  bool MousePresent = false;
  bool ThreeButtonMouse = false;
  bool TwoButtonMouse = false;
  bool MouseAsking = false;
  bool LevelPrompt = false;
  bool QuitRequested = false;
  bool ResetKeysAsked = false;
  bool KeysRedefined = false;
  bool KeepMouseAsked = false;
  bool RepeatTaken = false;
  bool Missed = false;

  // Reply characters.
  char Reply = 0;
  char ExtraReply = 0;

  // Keys and level.
  Text KeyString;
  Text Level;

  // The game's sequence.
  Text Sequence;
  Text PlayerSequence;
  std::int16_t SequenceNumber = 0;

  // Scores and records.
  std::uint16_t Score1 = 0, Score2 = 0, Score3 = 0;
  Text ScoreText;
  Text SequenceText;
  std::int16_t SequenceValue = 0;
  Text BestText, HighScoreText, ChampionText;
  std::int16_t BestValue = 0;
  Text BestText1, BestText2, BestText3;
  Text HighScoreText1, HighScoreText2, HighScoreText3;
  Text ChampionText1, ChampionText2, ChampionText3;
  std::int16_t GamesAtLevel1 = 0, GamesAtLevel2 = 0, GamesAtLevel3 = 0;
  std::int16_t LastRepeat1 = 0, LastRepeat2 = 0, LastRepeat3 = 0;
  std::int16_t ValCode = 0;

  // Display set-up; start-up and main loop.
  std::int16_t GraphDriver = 0;
  std::int16_t GraphMode = 0;
  std::int16_t GraphError = 0;
  bool DisplayOk = false;
  bool PlayAgainAsked = false;
  // Set once LoadRecord has run: closing the window is then the player quitting.
  bool RecordLoaded = false;
  // Set once the shut-down has saved the records, so a close does not save twice.
  bool RecordSaved = false;
  // Set while a new record's champion types the name.
  bool NameBeingEntered = false;
  // Set when SetUpMouse is called; every way out from then on resets the driver.
  bool MouseSetUp = false;

  // Record file.
  int RecordFile = 0;
  std::array<std::uint8_t, 56> RecordBuffer{};
  // The records as this run last found or left them in the file, and its keys
  // as they were when it last loaded or saved: a save compares the run's with
  // them to tell what this run changed, and keeps what other copies of the
  // game saved meanwhile.
  std::array<std::uint8_t, 56> RecordKnown{};
  Text KeysKnown;
  std::int16_t BestValue1 = 0, BestValue2 = 0, BestValue3 = 0;

  // Title screen and flourish.
  std::int16_t FlourishPass = 0, FlourishStep = 0, FlourishSquare = 0;

  // Sequence playback.
  std::int16_t PlaybackIndex = 0;
  std::int16_t PlaybackColour = 0;
  Text NewColourText;
  std::int16_t MissFlashCount = 0;

  // Round engine.
  std::int16_t ReplyPosition = 0;
  std::int16_t PressedColour = 0;

  // Mouse driver interface.
  MouseInfoRecord MouseInfo;
  std::uint16_t MouseEvent = 0;
  std::uint16_t MouseButtons = 0;
  std::uint16_t MouseX = 0;
  std::uint16_t MouseY = 0;
  std::int16_t CursorState = 0;

  // Boss screen. TempFileWritten: "temp.scr" holds the picture this run saved.
  int TempFile = 0;
  bool TempFileWritten = false;

  // Pop-up window stack.
  std::int16_t WindowCount = 0;
  std::array<WindowEntry, 11> WindowStack{};  // entries 1..10 are used
};

extern GameState G;

// A machine fresh from load, for tests.
void ResetGameState();

}  // namespace tarvo
