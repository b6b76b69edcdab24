/*
 * Works out the opening rectangle in two steps: a size that fits the usable area less the frame,
 * then a centred position offset by the frame's left and top.
 */
#include "hosts/window/window_place.h"

#include <algorithm>
#include <cmath>

#include "hosts/common/window_settings.h"

namespace tarvo {

Area FirstPlace(Area usable, std::optional<int> width, std::optional<int> height, Frame frame) {
  const int room_w = usable.w - frame.left - frame.right;
  const int room_h = usable.h - frame.top - frame.bottom;
  Area place;
  if (width && height) {
    place.w = *width;
    place.h = *height;
    const double fit = std::min(
        {1.0, static_cast<double>(room_w) / place.w, static_cast<double>(room_h) / place.h});
    if (fit < 1) {
      // The minimum wins over the fit, so on a tiny screen the size can exceed the room.
      place.w = std::max(WindowSettings::kMinWidth, static_cast<int>(std::floor(place.w * fit)));
      place.h = std::max(WindowSettings::kMinHeight, static_cast<int>(std::floor(place.h * fit)));
    }
  } else {
    // Room of 1920x1050 gives min(3, 2) = 2, so 1280x960.
    const int k = std::max(1, std::min(room_w / 640, room_h / 480));
    place.w = 640 * k;
    place.h = 480 * k;
  }
  // Too large even so (a tiny screen): its top left corner stays on the screen.
  place.x = usable.x + frame.left + std::max(0, (room_w - place.w) / 2);
  place.y = usable.y + frame.top + std::max(0, (room_h - place.h) / 2);
  return place;
}

}  // namespace tarvo
