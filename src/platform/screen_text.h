#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// A text that stands on the screen: where it was drawn (absolute pixels, the
// box its characters take), what it says and in which colour.
struct ShownText {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::string text;
  int colour = 0;
  int layer = 0;  // how many windows open over the screen hold it: read first
  bool operator==(const ShownText&) const = default;
};

// What a screen reader would read of the display's two pages: every text
// drawn takes its place and replaces the texts whose middle it covers; a bar
// or a clear over a text removes it; a text the picture does not show (drawn
// in the colour that already filled its box, the game's way of erasing) only
// removes. A picture saved and put back brings its texts back with it; a
// picture saved is taken for a window opening over it until it is put back,
// and the texts drawn inside it are read before the rest.
class ScreenTexts {
 public:
  // A text drawn on page in box; shown: it can be seen there.
  void Draw(int page, const ShownText& drawn, bool shown);
  // Something opaque drawn over the box (a bar, a picture put).
  void Cover(int page, int x1, int y1, int x2, int y2);
  void Clear(int page);
  // The texts of the box, kept under the key of the pixels saved with them;
  // Restore puts them back with the box's corner at (x, y), as a picture put
  // there with the same pixels.
  void Save(std::uint64_t key, int page, int x1, int y1, int x2, int y2);
  void Restore(std::uint64_t key, int page, int x, int y, int x2, int y2);

  // The page's texts in reading order: the topmost window's first, each
  // window by line from the top, left to right.
  std::vector<ShownText> Shown(int page) const;
  // The page's texts as lines: texts whose boxes share a row joined, a blank
  // between those that do not touch.
  std::vector<std::string> Lines(int page) const;

 private:
  struct Saved {
    std::uint64_t key;
    int width;
    std::vector<ShownText> texts;  // relative to the box's corner
  };
  struct Window {
    std::uint64_t key;
    int page, x1, y1, x2, y2;
  };
  int LayerAt(int page, int x, int y) const;
  std::array<std::vector<ShownText>, 2> pages_;
  std::vector<Saved> saved_;     // the most recent last
  std::vector<Window> windows_;  // open over the screen, the topmost last
};

// A key for a saved picture: its bytes, hashed.
std::uint64_t PictureKey(const std::uint8_t* bytes, std::size_t size);

}  // namespace tarvo
