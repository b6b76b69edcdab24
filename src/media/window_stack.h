#pragma once

namespace tarvo {

// Empties the window stack: WindowCount := 1.
void InitWindowStack();
// Saves what it covers, draws the framed bar, makes it the viewport; false if full or heap short.
bool OpenWindow(int x1, int y1, int x2, int y2, int line_style, int frame_colour, int thickness,
                int fill_pattern, int fill_colour);
// Opens a window in colour 14 on colour 6, its sides two pixels wide; leaves drawing colour 14.
void OpenFramedWindow(int x1, int y1, int x2, int y2);
// Puts back what the top window covered, with the viewport, position and colour; frees it.
void CloseWindow();
// Copies the rectangle to a heap block of the top WindowStack entry; false if the heap is short.
bool SaveBackground(int x1, int y1, int x2, int y2);

}  // namespace tarvo
