#include "screen/answers.h"

#include <cstdint>
#include <string_view>

#include "media/mouse.h"
#include "media/sounds.h"
#include "platform/machine.h"
#include "screen/prompt_line.h"
#include "state/game_state.h"

namespace tarvo {

namespace {

bool IsAmong(char reply, std::string_view replies) {
  return replies.find(reply) != std::string_view::npos;
}

bool IsReply(char c) { return std::string_view("123NY").find(c) != std::string_view::npos; }

void LevelFromButtons(std::uint16_t code) {
  if (G.ThreeButtonMouse) {
    if (code == LeftReleased) G.Reply = '1';
    if (code == MiddleReleased) G.Reply = '2';
    if (code == RightReleased) G.Reply = '3';
  } else if (G.TwoButtonMouse) {
    if (code == LeftReleased) {
      G.Reply = '1';
    } else if (code == RightReleased) {
      ReplacePrompt(15, "  Play Level [2] [3]  ");
      std::uint16_t second = 0;
      do {
        second = WaitMouseRelease();
      } while (second != LeftReleased && second != RightReleased);
      G.Reply = second == LeftReleased ? '2' : '3';
    }
  }
}

}  // namespace

char ReadUpperKey() { return Keyboard::UpCase(PC().keyboard.ReadKey()); }

void AwaitKey(std::string_view replies) {
  do {
    G.Reply = ReadUpperKey();
  } while (!IsAmong(G.Reply, replies));
}

void AwaitAnswer(std::string_view replies) {
  G.Reply = 0;
  do {
    if (G.MouseMode) {
      AwaitReply();
    } else {
      G.Reply = ReadUpperKey();
    }
  } while (!IsAmong(G.Reply, replies));
}

void AwaitReply() {
  do {
    if (G.MouseMode || (G.MouseAsking && G.MousePresent)) {
      const std::uint16_t code = WaitMouseRelease();
      if (G.LevelPrompt) {
        LevelFromButtons(code);
      } else if (code == LeftReleased) {
        G.Reply = 'Y';
      } else if (code == RightReleased) {
        G.Reply = 'N';
      } else if (code == MiddleReleased && G.MouseAsking && G.SoundOn) {
        Squeak();
      }
    } else {
      G.Reply = ReadUpperKey();
    }
  } while (!IsReply(G.Reply));
}

void AwaitClick() {
  G.Reply = 0;
  do {
    const std::uint16_t code = WaitMouseRelease();
    const bool left_or_right = code == LeftReleased || code == RightReleased;
    if ((G.ThreeButtonMouse && (left_or_right || code == MiddleReleased)) ||
        (G.TwoButtonMouse && left_or_right)) {
      G.Reply = 13;
    }
  } while (G.Reply != 13);
}

}  // namespace tarvo
