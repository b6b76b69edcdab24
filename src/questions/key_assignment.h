#pragma once

namespace tarvo {

// AssignableKeys: the characters, after upper-casing, that may become a colour's key.
bool IsAssignableKey(char c);

// Asks "[Y] Redefine Keys [N]" by keys; Y assigns the keys and sets KeysRedefined.
void AskRedefineKeys();
// Asks "[Y] Reset Keys [N]" by keys; Y assigns the keys; sets ResetKeysAsked.
void AskResetKeys();
// Takes new keys into KeyString until Enter; shows the help first unless KeysRedefined.
void AssignKeys();
// Shows how to choose the keys until Enter.
void ShowKeyInstructions();

}  // namespace tarvo
