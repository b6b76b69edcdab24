#pragma once

namespace tarvo {

// Asks "Sound [Y/N] ?" in a window, by keys only; N clears SoundOn; leaves Reply 'Y' or 'N'.
void AskSound();
// In MouseMode: "Click When Ready" until a button is let go, then the play prompt; Reply 13.
void ClickWhenReady();
// In keyboard play: "Press Enter To Begin" until Enter, then the play prompt; Reply 13.
void PressEnterToBegin();

}  // namespace tarvo
