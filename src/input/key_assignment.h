#pragma once

namespace tarvo {

// AssignableKeys: the characters, after upper-casing, that may become a colour's key.
bool IsAssignableKey(char c);

void AskRedefineKeys();
void AskResetKeys();
void AssignKeys();
void ShowKeyInstructions();

}  // namespace tarvo
