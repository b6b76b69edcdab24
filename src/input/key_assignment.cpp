#include "input/key_assignment.h"

namespace tarvo {

void AskRedefineKeys() {}

void AskResetKeys() {}

}  // namespace tarvo
