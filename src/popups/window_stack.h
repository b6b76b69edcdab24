#pragma once

namespace tarvo {

void InitWindowStack();
bool OpenWindow(int x1, int y1, int x2, int y2, int line_style, int frame_colour, int thickness,
                int fill_pattern, int fill_colour);
void CloseWindow();
bool SaveBackground(int x1, int y1, int x2, int y2);

}  // namespace tarvo
