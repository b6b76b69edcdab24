#include "hosts/window/screen_speech.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <optional>

#include "hosts/common/host_keys.h"

namespace tarvo {

namespace {

// The strip that every one-line question clears and is written on: what
// stands there is the question the game asks.
constexpr int kPromptX1 = 8, kPromptY1 = 179, kPromptX2 = 176, kPromptY2 = 195;

bool InPrompt(const ShownText& t) {
  const int x = (t.x1 + t.x2) / 2;
  const int y = (t.y1 + t.y2) / 2;
  return x >= kPromptX1 && x <= kPromptX2 && y >= kPromptY1 && y <= kPromptY2;
}

// The name entry's cursor: read out, it would be an "underscore" at every letter.
bool IsCursor(const ShownText& t) {
  return t.text.find('_') != std::string::npos &&
         std::all_of(t.text.begin(), t.text.end(), [](char c) { return c == '_' || c == ' '; });
}

// Without a letter or digit it is a drawing (the mouse's picture), not words.
bool HasWords(std::string_view line) {
  return std::any_of(line.begin(), line.end(), [](char c) { return std::isalnum(c & 0xFF); });
}

// Texts joined into lines as the screen's are read (ScreenTexts::Lines).
std::vector<std::string> LinesOf(const std::vector<ShownText>& texts) {
  ScreenTexts scratch;
  for (const ShownText& t : texts) scratch.Draw(0, t, true);
  return scratch.Lines(0);
}

bool OneLine(const ShownText& a, const ShownText& b) {
  const int overlap = std::min(a.y2, b.y2) - std::max(a.y1, b.y1) + 1;
  return 2 * overlap >= std::min(a.y2 - a.y1, b.y2 - b.y1) + 1;
}

// What was typed: texts added after the end of a line that stays as it was,
// nothing else changed. A number drawn anew ("Score: 1" to "Score: 100")
// replaces a text, so it is not typing.
std::optional<std::string> Typed(const std::vector<ShownText>& before,
                                 const std::vector<ShownText>& now) {
  std::vector<ShownText> added;
  for (const ShownText& t : now) {
    if (std::find(before.begin(), before.end(), t) == before.end()) added.push_back(t);
  }
  if (added.empty() || now.size() != before.size() + added.size()) return std::nullopt;
  bool on_the_line = false;
  for (const ShownText& old : before) {
    if (!OneLine(old, added.front())) continue;
    on_the_line = true;
    for (const ShownText& t : added) {
      if (t.x1 <= old.x2) return std::nullopt;
    }
  }
  for (const ShownText& t : added) {
    if (!OneLine(t, added.front())) return std::nullopt;
  }
  if (!on_the_line) return std::nullopt;
  const std::vector<std::string> lines = LinesOf(added);
  return lines.empty() ? std::nullopt : std::optional<std::string>(lines.front());
}

}  // namespace

SpeechTurn ScreenSpeech::Look(const std::vector<ShownText>& texts, bool graphics) {
  std::vector<ShownText> prompt;
  Part window;
  Part screen;
  for (const ShownText& t : texts) {
    if (graphics && t.layer == 0 && InPrompt(t)) {
      if (!IsCursor(t)) prompt.push_back(t);
      continue;
    }
    Part& part = t.layer > 0 ? window : screen;
    (IsCursor(t) ? part.cursors : part.texts).push_back(t);
  }
  SpeechTurn turn;
  std::string question;
  for (const std::string& line : LinesOf(prompt)) {
    if (!HasWords(line)) continue;
    if (!question.empty()) question += ' ';
    question += line;
  }
  if (question != question_) {
    question_ = question;
    if (!question.empty()) {
      turn.interrupt = true;
      turn.lines.push_back(SpokenText(question));
    }
  }
  Tell(window_, std::move(window), turn);
  Tell(screen_, std::move(screen), turn);
  return turn;
}

void ScreenSpeech::Tell(Part& part, Part now, SpeechTurn& turn) {
  now.lines = LinesOf(now.texts);
  std::vector<std::string> said;
  if (const std::optional<std::string> typed = Typed(part.texts, now.texts)) {
    said.push_back(*typed);
  } else {
    std::vector<std::string> old = part.lines;
    for (const std::string& line : now.lines) {
      const auto seen = std::find(old.begin(), old.end(), line);
      if (seen == old.end()) {
        said.push_back(line);
      } else {
        old.erase(seen);
      }
    }
    // Mostly new: a new window or screen, read whole.
    if (2 * said.size() > now.lines.size()) {
      turn.interrupt = true;
      said = now.lines;
    }
  }
  // A cursor gone: what was typed there is finished, and said whole.
  for (const ShownText& cursor : part.cursors) {
    const auto stays = [&cursor](const ShownText& t) { return OneLine(t, cursor); };
    if (std::any_of(now.cursors.begin(), now.cursors.end(), stays)) continue;
    std::vector<ShownText> row;
    std::copy_if(now.texts.begin(), now.texts.end(), std::back_inserter(row), stays);
    for (const std::string& line : LinesOf(row)) {
      if (std::find(said.begin(), said.end(), line) == said.end()) said.push_back(line);
    }
  }
  for (const std::string& line : said) {
    if (HasWords(line)) turn.lines.push_back(SpokenText(line));
  }
  part = std::move(now);
}

std::vector<ShownText> ConsoleTexts(const Console& console) {
  std::vector<ShownText> texts;
  const auto& cells = console.Cells();
  for (int row = 0; row < Console::kRows; ++row) {
    for (int column = 0; column < Console::kColumns; ++column) {
      const std::uint8_t ch = cells[static_cast<std::size_t>(row * Console::kColumns + column)].ch;
      if (ch == ' ' || ch == 0) continue;
      texts.push_back({column * 8, row * 8, column * 8 + 7, row * 8 + 7,
                       std::string(1, static_cast<char>(ch)), 0, 0});
    }
  }
  return texts;
}

std::string SpokenText(std::string_view text) {
  // The control codes' pictures are not words.
  std::string plain(text);
  for (char& c : plain) {
    const auto pc = static_cast<std::uint8_t>(c);
    if (pc < 0x20 || pc == 0x7F) c = ' ';
  }
  return Utf8OfCp437(plain);
}

}  // namespace tarvo
