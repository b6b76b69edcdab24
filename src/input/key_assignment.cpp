#include "input/key_assignment.h"

#include <string_view>

namespace tarvo {

namespace {

constexpr std::string_view kAssignableKeys = "'()*+,-./0123456789;=ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]`";

}  // namespace

bool IsAssignableKey(char c) { return kAssignableKeys.find(c) != std::string_view::npos; }

void AskRedefineKeys() {}

void AskResetKeys() {}

}  // namespace tarvo
