#include "play/round_engine.h"

#include <cstdint>
#include <string>

#include "media/mouse.h"
#include "media/playback.h"
#include "media/record_file.h"
#include "platform/machine.h"
#include "questions/move_input.h"
#include "questions/name_entry.h"
#include "questions/round_questions.h"
#include "screen/prompt_line.h"
#include "screen/title_screen.h"
#include "state/game_state.h"
#include "state/levels.h"
#include "state/text_value.h"

namespace tarvo {

namespace {

// The offer compares the level text literally: an unknown level gets none.
bool RepeatPossible() {
  const int level = NamedLevel();
  if (level == 0) return false;
  const LevelFields fields = ForLevel(level);
  const int n = G.SequenceNumber;
  return n >= fields.Rules.first_offer && n > fields.LastRepeat + fields.Rules.offer_gap;
}

void NoteRepeat() {
  if (const int level = NamedLevel(); level != 0) ForLevel(level).LastRepeat = G.SequenceNumber;
}

// The pointer is hidden while the sequence plays and shown for the turn.
void PlayRound() {
  if (G.MouseMode) ShowPointer(false);
  PlaySequence();
  if (G.MouseMode) ShowPointer(true);
  PlayerTurn();
  if (G.MouseMode) ShowPointer(false);
}

void CountGame() { ++ForCurrentLevel().GamesAtLevel; }

void CopyRecordToLevel() {
  const LevelFields fields = ForCurrentLevel();
  fields.BestText = G.BestText;
  fields.HighScoreText = G.HighScoreText;
  fields.ChampionText = G.ChampionText;
}

void TakeNewRecord() {
  Display& d = PC().display;
  d.SetTextStyle(kDefaultFont, kHorizDir, 1);
  DrawLevelRecords(11);
  d.SetColor(9);
  G.BestValue = static_cast<std::int16_t>(G.SequenceValue - 1);
  G.BestText = std::to_string(G.BestValue);
  G.HighScoreText = G.ScoreText;
  d.OutTextXY(158, 55, G.BestText);
  d.OutTextXY(101, 65, G.HighScoreText);
  // Any end while the name is typed keeps the new record with the name as far
  // as it was entered (KeepRecordBeingEntered).
  G.NameBeingEntered = true;
  EnterChampionName();
  G.NameBeingEntered = false;
  CopyRecordToLevel();
  // Kept at once: nothing that happens to the run from here on can lose it.
  SaveRecordNow();
}

// Colour of a key: KeyString positions 1..4 stand for the squares clockwise
// from the top left. A key at several positions takes the last.
int ColourOfKey(char key) {
  static constexpr int kColourAt[4] = {1, 4, 2, 3};
  int colour = 0;
  for (std::size_t k = 0; k < 4 && k < G.KeyString.size(); ++k) {
    if (G.KeyString[k] == key) colour = kColourAt[k];
  }
  return colour;
}

}  // namespace

void KeepRecordBeingEntered() {
  if (!G.NameBeingEntered) return;
  G.NameBeingEntered = false;
  CopyRecordToLevel();
}

void PlayGame() {
  Display& d = PC().display;
  G.Sequence.clear();
  G.SequenceNumber = 0;
  ResetScoreAndSequence();
  for (int level = 1; level <= kLevelCount; ++level) {
    const LevelFields fields = ForLevel(level);
    fields.Score = 0;
    fields.LastRepeat = 0;
  }
  // A game left by a quit in a replayed turn never cleared it; the next game's
  // first round would lose three rounds' points and wrap.
  G.RepeatTaken = false;
  PC().Pause(1000);

  do {
    G.PlayerSequence.clear();
    G.Missed = false;
    ++G.SequenceNumber;
    PlayRound();
    if (G.QuitRequested) break;

    if (G.Missed && RepeatPossible()) {
      OfferRepeat();
      // The same sequence again: the round number stays, so no square is added.
      if (G.Reply == 'Y') {
        G.RepeatTaken = true;
        NoteRepeat();
        G.PlayerSequence.clear();
        G.Missed = false;
        PC().Pause(800);
        PlayRound();
      }
    }

    if (!G.Missed && !G.QuitRequested) {
      EraseScoreAndSequence();
      d.SetColor(6);
      const int rounds = G.RepeatTaken ? G.SequenceNumber - 3 : G.SequenceNumber;
      const LevelFields fields = ForCurrentLevel();
      fields.Score = static_cast<std::uint16_t>(fields.Score + fields.Rules.points * rounds);
    }
    if (G.QuitRequested) break;

    G.RepeatTaken = false;
    G.ScoreText = std::to_string(ForCurrentLevel().Score);
    G.SequenceText = std::to_string(G.SequenceNumber);
    if (!G.Missed) {
      d.SetColor(6);
      DrawScoreAndSequence();
    }
    PC().Pause(900);
  } while (!G.Missed && !G.QuitRequested);

  if (G.QuitRequested) return;

  d.SetColor(6);
  CountGame();
  G.SequenceValue = Val<std::int16_t>(G.SequenceText);
  G.BestValue = Val<std::int16_t>(G.BestText);
  // The rounds completed must beat the level's best; equal does not count.
  if (G.SequenceValue - 1 > G.BestValue) TakeNewRecord();
  ClearPromptLine();
}

void PlayerTurn() {
  G.ReplyPosition = 0;
  int expected = 0;
  for (;;) {
    G.Reply = 0;
    ReadMove();
    if (G.QuitRequested) ConfirmQuit();
    if (G.QuitRequested) return;
    const int colour = ColourOfKey(G.Reply);
    if (colour == 0) continue;

    G.PressedColour = static_cast<std::int16_t>(colour);
    G.PlayerSequence += static_cast<char>('0' + G.PressedColour);
    FlashSquare(G.PressedColour, 70, 75 * G.PressedColour, 75);
    ++G.ReplyPosition;
    // Past round 255 the sequence stops growing, and the turn ends when the
    // stored squares are matched, so the comparison never leaves them.
    const auto i = static_cast<std::size_t>(G.ReplyPosition - 1);
    if (G.PlayerSequence[i] != G.Sequence[i]) {
      G.Missed = true;
      expected = G.Sequence[i] - '0';
      break;
    }
    if (G.PlayerSequence == G.Sequence) break;
  }
  if (G.Missed) SignalMiss(expected);
}

}  // namespace tarvo
