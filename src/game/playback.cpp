/*
 * Plays the square sequence and the game's sound effects with palette changes, pauses and speaker
 * tones. G.Sequence holds one digit '1' to '4' for each square; PlaySequence walks it, appends a
 * random digit where it is too short, and shows each square through FlashSquare. SignalMiss reuses
 * that flash for the square that was expected.
 */
#include "game/playback.h"

#include <cstdint>

#include "platform/machine.h"
#include "shell/game_state.h"

namespace tarvo {

namespace {

constexpr std::size_t kMaxSequence = 255;  // a text holds at most 255 characters
constexpr int kLitValue = 15;

// n is the round's length, not the square's place, so one playback keeps one tempo. On levels 1
// and 2 the gap is 147 ms at n = 1, 75 at n = 25 and 70 from 26 on.
int GapAfterSquare(int n) {
  if (G.Level == "1" || G.Level == "2") return n < 26 ? 150 - 3 * n : 70;
  if (n <= 5) return 20;
  if (n <= 10) return 15;
  if (n <= 15) return 10;
  if (n <= 20) return 5;
  return 0;
}

int DrawNewColour() {
  int colour = PC().random.Next(4) + 1;
  // Level 2 never plays the same square twice in a row.
  if (G.Level == "2" && !G.Sequence.empty()) {
    const int last = G.Sequence.back() - '0';
    while (colour == last) colour = PC().random.Next(4) + 1;
  }
  return colour;
}

}  // namespace

int DarkValue(int colour) { return colour == 3 ? 5 : colour; }

void FlashSquare(int colour, int lit_ms, int tone_hz, int tone_ms) {
  Display& d = PC().display;
  d.SetPalette(colour, kLitValue);
  PC().Pause(lit_ms);
  d.SetPalette(colour, DarkValue(colour));
  // The tone starts once the square is dark again. With sound off the pause below still runs, so
  // the timing does not change.
  if (G.SoundOn) PC().speaker.Tone(static_cast<unsigned>(tone_hz));
  PC().Pause(tone_ms);
  PC().speaker.Silence();
}

void PlaySequence() {
  const int n = G.SequenceNumber;
  // Past 255 squares nothing more can be stored: the stored squares are replayed.
  for (G.PlaybackIndex = 1; G.PlaybackIndex <= n && G.PlaybackIndex <= int{kMaxSequence};
       ++G.PlaybackIndex) {
    const std::size_t i = static_cast<std::size_t>(G.PlaybackIndex);
    // The round number grows by one at a time, so normally just the last square is missing here.
    if (G.Sequence.size() < i) {
      G.PlaybackColour = static_cast<std::int16_t>(DrawNewColour());
      G.NewColourText = Text(1, static_cast<char>('0' + G.PlaybackColour));
      G.Sequence += G.NewColourText;
    } else {
      G.PlaybackColour = static_cast<std::int16_t>(G.Sequence[i - 1] - '0');
    }
    FlashSquare(G.PlaybackColour, 70, 75 * G.PlaybackColour, 75);
    PC().Pause(GapAfterSquare(n));
  }
}

void SignalMiss(int expected) {
  for (G.MissFlashCount = 1; G.MissFlashCount <= 7; ++G.MissFlashCount) {
    FlashSquare(expected, 75, 300, 50);
  }
}

void Squeak() {
  Speaker& speaker = PC().speaker;
  for (int sweep = 1; sweep <= 3; ++sweep) {
    std::uint16_t a = 380;
    for (int b = 580; b >= 480; --b) {
      if (b % 2 == 0) continue;
      ++a;
      // The first pair is 579 * 381 = 220599, which wraps to 23991. The wrapping makes the pitch
      // jump about instead of gliding.
      const auto f = static_cast<std::uint16_t>(b * a);  // 16-bit product
      speaker.Tone(f);
      PC().Pause(2);
      speaker.Tone(f);
      PC().Pause(2);
    }
    PC().Pause(20);
  }
  speaker.Silence();
}

void Chirp() {
  Speaker& speaker = PC().speaker;
  std::uint16_t a = 501;
  for (int b = 300; b <= 500; ++b) {
    if (b % 2 == 0) continue;
    --a;
    // Starts at 301 * 500 = 150500, which wraps to 19428; 100 steps of 2 ms follow.
    const auto f = static_cast<std::uint16_t>(b * a);  // 16-bit product
    speaker.Tone(f);
    speaker.Tone(f);
    PC().Pause(2);
  }
  speaker.Silence();
}

}  // namespace tarvo
