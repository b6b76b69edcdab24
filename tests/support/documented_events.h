#pragma once

#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvo::toolkit {

// The event words docs/headless.md lists: the first word in backticks of
// every table row under "## Events".
inline const std::set<std::string, std::less<>>& DocumentedEvents() {
  static const std::set<std::string, std::less<>> events = [] {
    std::ifstream doc(std::string(TARVO_SOURCE_DIR) + "/docs/headless.md");
    if (!doc) throw std::runtime_error("docs/headless.md cannot be read");
    std::set<std::string, std::less<>> words;
    bool in_events = false;
    for (std::string line; std::getline(doc, line);) {
      if (line.starts_with("## ")) in_events = line == "## Events";
      if (!in_events || !line.starts_with("| `")) continue;
      const std::size_t end = line.find_first_of(" `", 3);
      words.insert(line.substr(3, end - 3));
    }
    return words;
  }();
  return events;
}

// The word of a traced event ("palette 1 15" gives "palette").
inline std::string_view EventWord(std::string_view event) {
  return event.substr(0, event.find(' '));
}

inline bool IsDocumentedEvent(std::string_view event) {
  return DocumentedEvents().contains(EventWord(event));
}

}  // namespace tarvo::toolkit
