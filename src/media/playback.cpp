#include "media/playback.h"

#include <cstdint>

#include "platform/machine.h"
#include "state/game_state.h"
#include "state/levels.h"

namespace tarvo {

namespace {

constexpr std::size_t kMaxSequence = 255;  // a text holds at most 255 characters
constexpr int kLitValue = 15;

int DrawNewColour() {
  int colour = PC().random.Next(4) + 1;
  if (ForCurrentLevel().Rules.no_square_twice && !G.Sequence.empty()) {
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
    if (G.Sequence.size() < i) {
      G.PlaybackColour = static_cast<std::int16_t>(DrawNewColour());
      G.NewColourText = Text(1, static_cast<char>('0' + G.PlaybackColour));
      G.Sequence += G.NewColourText;
    } else {
      G.PlaybackColour = static_cast<std::int16_t>(G.Sequence[i - 1] - '0');
    }
    FlashSquare(G.PlaybackColour, 70, 75 * G.PlaybackColour, 75);
    PC().Pause(ForCurrentLevel().Rules.gap_after_square(n));
  }
}

void SignalMiss(int expected) {
  for (G.MissFlashCount = 1; G.MissFlashCount <= 7; ++G.MissFlashCount) {
    FlashSquare(expected, 75, 300, 50);
  }
}

}  // namespace tarvo
