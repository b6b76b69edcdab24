#include "platform/screen_text.h"

#include <algorithm>

namespace tarvo {

namespace {

// Pictures put aside at once: the window stack holds a few, the boss screen one.
constexpr std::size_t kSavedPictures = 32;

bool MiddleWithin(const ShownText& t, int x1, int y1, int x2, int y2) {
  const int mx = (t.x1 + t.x2) / 2;
  const int my = (t.y1 + t.y2) / 2;
  return mx >= x1 && mx <= x2 && my >= y1 && my <= y2;
}

bool ReadsBefore(const ShownText& a, const ShownText& b) {
  if (a.layer != b.layer) return a.layer > b.layer;
  return a.y1 != b.y1 ? a.y1 < b.y1 : a.x1 < b.x1;
}

// Two texts stand on one line when their rows overlap by half the smaller height.
bool SameLine(const ShownText& a, const ShownText& b) {
  if (a.layer != b.layer) return false;
  const int overlap = std::min(a.y2, b.y2) - std::max(a.y1, b.y1) + 1;
  const int smaller = std::min(a.y2 - a.y1, b.y2 - b.y1) + 1;
  return 2 * overlap >= smaller;
}

}  // namespace

void ScreenTexts::Draw(int page, const ShownText& drawn, bool shown) {
  Cover(page, drawn.x1, drawn.y1, drawn.x2, drawn.y2);
  if (!shown || drawn.text.empty()) return;
  ShownText placed = drawn;
  placed.layer = LayerAt(page, (drawn.x1 + drawn.x2) / 2, (drawn.y1 + drawn.y2) / 2);
  pages_[static_cast<std::size_t>(page & 1)].push_back(std::move(placed));
}

int ScreenTexts::LayerAt(int page, int x, int y) const {
  int layer = 0;
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    const Window& w = windows_[i];
    if (w.page == (page & 1) && x >= w.x1 && x <= w.x2 && y >= w.y1 && y <= w.y2) {
      layer = static_cast<int>(i) + 1;
    }
  }
  return layer;
}

void ScreenTexts::Cover(int page, int x1, int y1, int x2, int y2) {
  auto& texts = pages_[static_cast<std::size_t>(page & 1)];
  std::erase_if(texts, [&](const ShownText& t) { return MiddleWithin(t, x1, y1, x2, y2); });
}

void ScreenTexts::Clear(int page) {
  pages_[static_cast<std::size_t>(page & 1)].clear();
  std::erase_if(windows_, [page](const Window& w) { return w.page == (page & 1); });
}

void ScreenTexts::Save(std::uint64_t key, int page, int x1, int y1, int x2, int y2) {
  Saved saved{key, x2 - x1, {}};
  for (const ShownText& t : pages_[static_cast<std::size_t>(page & 1)]) {
    if (!MiddleWithin(t, x1, y1, x2, y2)) continue;
    ShownText moved = t;
    moved.x1 -= x1;
    moved.x2 -= x1;
    moved.y1 -= y1;
    moved.y2 -= y1;
    saved.texts.push_back(std::move(moved));
  }
  std::erase_if(saved_, [key](const Saved& s) { return s.key == key; });
  if (saved_.size() == kSavedPictures) saved_.erase(saved_.begin());
  saved_.push_back(std::move(saved));
  if (windows_.size() == kSavedPictures) windows_.erase(windows_.begin());
  windows_.push_back({key, page & 1, x1, y1, x2, y2});
}

void ScreenTexts::Restore(std::uint64_t key, int page, int x, int y, int x2, int y2) {
  Cover(page, x, y, x2, y2);
  // The window closes, and any opened over it since.
  const auto open = std::find_if(windows_.begin(), windows_.end(),
                                 [key](const Window& w) { return w.key == key; });
  windows_.erase(open, windows_.end());
  const auto found =
      std::find_if(saved_.begin(), saved_.end(), [key](const Saved& s) { return s.key == key; });
  if (found == saved_.end()) return;
  auto& texts = pages_[static_cast<std::size_t>(page & 1)];
  for (ShownText t : found->texts) {
    t.x1 += x;
    t.x2 += x;
    t.y1 += y;
    t.y2 += y;
    texts.push_back(std::move(t));
  }
}

std::vector<ShownText> ScreenTexts::Shown(int page) const {
  std::vector<ShownText> texts = pages_[static_cast<std::size_t>(page & 1)];
  std::stable_sort(texts.begin(), texts.end(), ReadsBefore);
  return texts;
}

std::vector<std::string> ScreenTexts::Lines(int page) const {
  std::vector<ShownText> texts = Shown(page);
  std::vector<std::vector<ShownText>> rows;
  for (ShownText& t : texts) {
    if (rows.empty() || !SameLine(rows.back().front(), t)) rows.emplace_back();
    rows.back().push_back(std::move(t));
  }
  std::vector<std::string> lines;
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(),
                     [](const ShownText& a, const ShownText& b) { return a.x1 < b.x1; });
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0 && row[i].x1 > row[i - 1].x2 + 1 && !line.ends_with(' ') &&
          !row[i].text.starts_with(' ')) {
        line += ' ';
      }
      line += row[i].text;
    }
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    const auto last = line.find_last_not_of(' ');
    lines.push_back(line.substr(first, last - first + 1));
  }
  return lines;
}

std::uint64_t PictureKey(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 1099511628211ULL;
  }
  return hash;
}

}  // namespace tarvo
