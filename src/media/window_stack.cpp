#include "media/window_stack.h"

#include "platform/machine.h"
#include "state/game_state.h"

namespace tarvo {

namespace {

void RestoreFill(const FillSettings& fill, const FillBytes& user_pattern) {
  Display& d = PC().display;
  if (fill.pattern == kUserFill) {
    d.SetFillPattern(user_pattern, fill.color);
  } else {
    d.SetFillStyle(fill.pattern, fill.color);
  }
}

}  // namespace

void InitWindowStack() { G.WindowCount = 1; }

bool SaveBackground(int x1, int y1, int x2, int y2) {
  Display& d = PC().display;
  WindowEntry& entry = G.WindowStack[G.WindowCount];
  const std::size_t bytes = d.ImageSize(x1, y1, x2, y2);
  if (PC().memory.MaxAvail() < bytes) return false;
  entry.Image = PC().memory.GetMem(bytes);
  entry.ImageBytes = bytes;
  d.GetImage(x1, y1, x2, y2, entry.Image);
  return true;
}

bool OpenWindow(int x1, int y1, int x2, int y2, int line_style, int frame_colour, int thickness,
                int fill_pattern, int fill_colour) {
  if (G.WindowCount > 10) return false;
  Display& d = PC().display;

  const ViewPortSettings view = d.GetViewSettings();
  const int pos_x = d.GetX();
  const int pos_y = d.GetY();
  const LineSettings line = d.GetLineSettings();
  const int colour = d.GetColor();
  const FillSettings fill = d.GetFillSettings();
  const FillBytes user_pattern = d.GetFillPattern();

  d.SetViewPort(0, 0, d.GetMaxX(), d.GetMaxY(), true);
  if (!SaveBackground(x1, y1, x2, y2)) {
    d.SetViewPort(view.x1, view.y1, view.x2, view.y2, true);
    d.MoveTo(pos_x, pos_y);
    return false;
  }

  d.SetColor(frame_colour);
  d.SetLineStyle(line_style, 0, thickness);
  d.SetFillStyle(fill_pattern, fill_colour);
  d.FramedBar(x1, y1, x2, y2);
  d.SetViewPort(x1, y1, x2, y2, true);

  WindowEntry& entry = G.WindowStack[G.WindowCount];
  entry.ViewX1 = static_cast<std::int16_t>(view.x1);
  entry.ViewY1 = static_cast<std::int16_t>(view.y1);
  entry.ViewX2 = static_cast<std::int16_t>(view.x2);
  entry.ViewY2 = static_cast<std::int16_t>(view.y2);
  entry.PosX = static_cast<std::int16_t>(pos_x);
  entry.PosY = static_cast<std::int16_t>(pos_y);
  entry.Colour = static_cast<std::uint16_t>(colour);
  ++G.WindowCount;

  d.SetLineStyle(line.style, line.pattern, line.thickness);
  d.SetColor(colour);
  RestoreFill(fill, user_pattern);
  return true;
}

void OpenFramedWindow(int x1, int y1, int x2, int y2) {
  OpenWindow(x1, y1, x2, y2, kSolidLn, 14, kNormWidth, kSolidFill, 6);
  Display& d = PC().display;
  d.SetColor(14);
  const int right = x2 - x1 - 1;
  const int bottom = y2 - y1 - 1;
  d.Line(1, 1, 1, bottom);
  d.Line(right, 1, right, bottom);
}

void CloseWindow() {
  if (G.WindowCount <= 1) return;
  Display& d = PC().display;
  --G.WindowCount;
  WindowEntry& entry = G.WindowStack[G.WindowCount];
  d.PutImage(0, 0, entry.Image, kCopyPut);
  d.SetViewPort(entry.ViewX1, entry.ViewY1, entry.ViewX2, entry.ViewY2, true);
  d.MoveTo(entry.PosX, entry.PosY);
  d.SetColor(entry.Colour);
  PC().memory.FreeMem(entry.Image, entry.ImageBytes);
  entry.Image = nullptr;
  entry.ImageBytes = 0;
}

}  // namespace tarvo
