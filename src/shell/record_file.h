#pragma once

namespace tarvo {

void LoadRecord();
void SaveRecord();

}  // namespace tarvo
