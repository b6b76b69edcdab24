#pragma once

#include <string_view>

namespace tarvo {

// The reply of the Enter key (13), for AwaitKey.
inline constexpr std::string_view kEnterKey = "\r";

// Waits for a key and gives it upper-cased; an extended key gives 0, then its scan code.
char ReadUpperKey();
// Reads upper-cased keys into Reply until one is among replies; nothing else is read.
void AwaitKey(std::string_view replies);
// Reply := 0, then AwaitReply in MouseMode, else upper-cased keys, until Reply is among replies.
void AwaitAnswer(std::string_view replies);
// Waits for Reply 1, 2, 3, N or Y: buttons in MouseMode or while MouseAsking, else keys.
void AwaitReply();
// Waits for a release of a button the mouse has and leaves Reply 13; keys are not read.
void AwaitClick();

}  // namespace tarvo
