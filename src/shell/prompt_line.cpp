#include "shell/prompt_line.h"

#include "platform/machine.h"

namespace tarvo {

void ClearPromptLine() {
  Display& d = PC().display;
  d.SetFillStyle(kSolidFill, 6);
  d.Bar(8, 179, 176, 195);
}

}  // namespace tarvo
