// The 8x8 letters the game draws are the PC's own character set, as the
// committed table tools/pc-8x8.txt has it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fonts.h"
#include "support/game_player.h"
#include "support/headless_run.h"

namespace tarvo {
namespace {

using toolkit::DrawnText;
using toolkit::DrawnTexts;
using toolkit::GamePlayer;
using toolkit::HeadlessRun;

// Code -> rows of every glyph the table has; codes marked missing are absent.
std::map<int, fonts::Glyph8> ReadPcTable() {
  std::map<int, fonts::Glyph8> table;
  std::ifstream in(TARVO_SOURCE_DIR "/tools/pc-8x8.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string code;
    std::string first;
    fields >> code >> first;
    if (first == "missing") continue;
    fonts::Glyph8 rows{};
    rows[0] = static_cast<std::uint8_t>(std::stoi(first, nullptr, 16));
    for (std::size_t r = 1; r < rows.size(); ++r) {
      std::string row;
      fields >> row;
      rows[r] = static_cast<std::uint8_t>(std::stoi(row, nullptr, 16));
    }
    table[std::stoi(code, nullptr, 16)] = rows;
  }
  return table;
}

// The codes of a traced text: JSON escapes, \u00XX for everything outside ASCII.
std::set<int> Codes(const std::string& json) {
  std::set<int> codes;
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (json[i] != '\\') {
      codes.insert(static_cast<unsigned char>(json[i]));
    } else if (json[i + 1] == 'u') {
      codes.insert(std::stoi(json.substr(i + 2, 4), nullptr, 16));
      i += 5;
    } else {
      codes.insert(static_cast<unsigned char>(json[++i]));
    }
  }
  return codes;
}

// Every code drawn in the 8x8 font by a keyboard game with the instructions
// and a lost game, and by a mouse game with its mouse-found picture.
std::set<int> CodesTheGameDraws() {
  std::set<int> codes;
  auto collect = [&](GamePlayer& player, int mouse_buttons) {
    MachineConfig config;
    config.mouse_buttons = mouse_buttons;
    config.seed = 3;
    HeadlessRun run(std::ref(player), config);
    run.Run();
    for (const DrawnText& t : DrawnTexts(run.trace())) {
      if (t.font == 0) codes.merge(Codes(t.text));
    }
  };
  GamePlayer keyboard;
  keyboard.Answer("[Y] Instructions [N]", {"key y"});
  collect(keyboard, 0);
  GamePlayer mouse;
  mouse.Answer("Using A Mouse To Play?", {"mouse release left"});
  mouse.Answer("[Y] Instructions [N]", {"mouse release right"});
  mouse.Answer("Play Level [1] [2] [3]", {"mouse release left"});
  mouse.Answer("Click When Ready", {});
  collect(mouse, 2);
  return codes;
}

TEST(PcLetters, EveryGlyphTheTableHasIsTheGlyphDrawn) {
  const std::map<int, fonts::Glyph8> table = ReadPcTable();
  ASSERT_EQ(table.size(), 256u - 40u) << "the table did not read whole";
  for (const auto& [code, rows] : table) {
    EXPECT_EQ(fonts::Glyph8x8(static_cast<std::uint8_t>(code)), rows) << std::hex << code;
  }
  EXPECT_EQ(table.at('A'), (fonts::Glyph8{0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00}));
  EXPECT_EQ(table.at(0xDB), (fonts::Glyph8{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(PcLetters, TheGameDrawsOnlyTheTablesGlyphsAndTheCentredDot) {
  const std::map<int, fonts::Glyph8> table = ReadPcTable();
  const std::set<int> drawn = CodesTheGameDraws();
  // The mouse's eyes are F9h, which the table lacks; everything else comes from it.
  ASSERT_TRUE(drawn.count(0xF9));
  EXPECT_GT(drawn.size(), 40u) << "too few texts seen to judge";
  for (const int code : drawn) {
    if (code == 0xF9) continue;
    EXPECT_TRUE(table.count(code)) << "code " << std::hex << code << " is not in the table";
  }
  const fonts::Glyph8 dot{0x00, 0x00, 0x00, 0x18, 0x18, 0x00, 0x00, 0x00};
  EXPECT_EQ(fonts::Glyph8x8(0xF9), dot);
}

}  // namespace
}  // namespace tarvo
