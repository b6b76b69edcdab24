/*
 * Checks two kinds of text: bitmap glyphs read bit by bit, and stroked text returned as line
 * segments. Glyphs are judged by properties such as symmetry, centring and lit edges, not against
 * stored pictures. For stroked text the segments are reduced to the box around them, which is
 * compared with areas of the screen and with what the width and height queries report, so drawing
 * and measuring have to agree. Pixel bounds are inclusive, so text at x with width w ends at x + w
 * - 1.
 */
#include "platform/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::fonts {
namespace {

// Font numbers as StrokeText takes them. The last test shows that 0 gives no strokes and 3 no
// width.
constexpr int kTriplex = 1;
constexpr int kSmall = 2;

// The highest bit is the leftmost pixel: x = 0 shifts by 7 and x = 7 by 0. Both x and y must lie
// in 0..7, as nothing here checks them.
bool Lit(const Glyph8& glyph, int x, int y) {
  return (glyph[static_cast<std::size_t>(y)] >> (7 - x)) & 1;
}

int LitCount(const Glyph8& glyph) {
  int n = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) n += Lit(glyph, x, y);
  }
  return n;
}

TEST(Glyph8x8, FullBlockFillsTheWholeCell) {
  for (std::uint8_t row : Glyph8x8(0xDB)) EXPECT_EQ(row, 0xFF);
}

TEST(Glyph8x8, BulletOperatorIsASmallDotInTheMiddle) {
  const Glyph8& dot = Glyph8x8(0xF9);
  // The limits start the wrong way round, so the first lit pixel sets all four. If none is lit,
  // max_x stays at -1 and the ASSERT below stops the test.
  int min_x = 8, max_x = -1, min_y = 8, max_y = -1;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      if (!Lit(dot, x, y)) continue;
      min_x = std::min(min_x, x), max_x = std::max(max_x, x);
      min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
  }
  ASSERT_GE(max_x, 0) << "no pixel lit";
  EXPECT_LE(max_x - min_x, 1);
  EXPECT_LE(max_y - min_y, 1);
  // The dot's centre is the cell's centre (3.5, 3.5), to half a pixel.
  EXPECT_LE(std::abs(min_x + max_x - 7), 1);
  // The sum less 7 is twice the distance from 3.5, which avoids fractions. Rows 3 to 4 give 0 and
  // row 3 alone gives -1, but rows 2 to 3 give -2 and fail.
  EXPECT_LE(std::abs(min_y + max_y - 7), 1);
}

TEST(Glyph8x8, CapitalAIsSymmetricWithAPointedTopAndACrossbar) {
  const Glyph8& a = Glyph8x8('A');
  int left = 8, right = -1;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      if (Lit(a, x, y)) left = std::min(left, x), right = std::max(right, x);
    }
  }
  // The PC's glyphs keep the rightmost columns for the gap between letters.
  ASSERT_GE(right, 0);
  EXPECT_EQ(left, 0);
  EXPECT_LE(right, 6);
  for (int y = 0; y < 8; ++y) {
    for (int x = left; x <= right; ++x) {
      // Each column is compared with its mirror image. For a glyph in columns 0 to 6, column 1 is
      // paired with 5, and column 3 with itself.
      EXPECT_EQ(Lit(a, x, y), Lit(a, left + right - x, y)) << x << "," << y;
    }
  }
  auto width = [&](int y) {
    int n = 0;
    for (int x = 0; x < 8; ++x) n += Lit(a, x, y);
    return n;
  };
  EXPECT_FALSE(Lit(a, left, 0));  // pointed top
  EXPECT_TRUE(Lit(a, left, 5));   // legs reach the sides
  EXPECT_TRUE(Lit(a, right, 5));
  bool crossbar = false;
  // Two legs alone leave the columns between them dark, so a row lit over the full width must be
  // the crossbar.
  for (int y = 2; y < 6; ++y) crossbar |= width(y) == right - left + 1;
  EXPECT_TRUE(crossbar);
}

TEST(Glyph8x8, BoxLinesRunThroughTheWholeCellSoNeighboursJoin) {
  const Glyph8& horizontal = Glyph8x8(0xC4);
  const Glyph8& vertical = Glyph8x8(0xB3);
  bool full_row =
      std::any_of(horizontal.begin(), horizontal.end(), [](auto r) { return r == 0xFF; });
  EXPECT_TRUE(full_row);
  // A bit survives the AND only if it is set in all eight rows, which means one column runs from
  // top to bottom without a break.
  std::uint8_t column_mask = 0xFF;
  for (std::uint8_t row : vertical) column_mask &= row;
  EXPECT_NE(column_mask, 0) << "no column lit in every row";
}

TEST(Glyph8x8, BlankCodesAreEmpty) {
  for (int code : {0x00, 0x20, 0xFF}) {
    EXPECT_EQ(LitCount(Glyph8x8(static_cast<std::uint8_t>(code))), 0) << code;
    for (std::uint8_t row : Glyph8x16(static_cast<std::uint8_t>(code))) EXPECT_EQ(row, 0) << code;
  }
}

TEST(Glyph8x8, EveryOtherCodeShowsSomething) {
  // The blank codes 0x00 and 0xFF lie outside the range, and 0x20 is skipped inside it.
  for (int code = 0x01; code <= 0xFE; ++code) {
    if (code == 0x20) continue;
    auto c = static_cast<std::uint8_t>(code);
    EXPECT_GT(LitCount(Glyph8x8(c)), 0) << "8x8 code " << std::hex << code;
    const Glyph16& tall = Glyph8x16(c);
    EXPECT_TRUE(std::any_of(tall.begin(), tall.end(), [](auto r) { return r != 0; }))
        << "8x16 code " << std::hex << code;
  }
}

TEST(Glyph8x8, SymbolsBelowBlankAreNotLetters) {
  // 01h..1Fh are the PC's graphic symbols, not copies of other characters.
  for (int code = 0x01; code < 0x20; ++code) {
    // Compares whole glyphs, 31 symbols against 94 printable characters.
    for (int other = 0x21; other < 0x7F; ++other) {
      EXPECT_NE(Glyph8x8(static_cast<std::uint8_t>(code)),
                Glyph8x8(static_cast<std::uint8_t>(other)))
          << std::hex << code << " vs " << other;
    }
  }
}

struct Box {
  // Starts inside out, so the first segment sets all four limits. With no segments it stays that
  // way.
  int min_x = 1 << 20, max_x = -(1 << 20), min_y = 1 << 20, max_y = -(1 << 20);
};

// Extents of the strokes; 1-pixel lines stay within their end points.
Box Extents(const std::vector<Segment>& segments) {
  Box b;
  for (const Segment& s : segments) {
    // Both end points go into each limit, because a stroke may run in either direction.
    b.min_x = std::min({b.min_x, s.x1, s.x2});
    b.max_x = std::max({b.max_x, s.x1, s.x2});
    b.min_y = std::min({b.min_y, s.y1, s.y2});
    b.max_y = std::max({b.max_y, s.y1, s.y2});
  }
  return b;
}

// The bounds belong to the allowed area. A box made from no strokes passes all four checks, so a
// caller that needs visible text must test for strokes separately.
void ExpectInside(const Box& b, int x1, int y1, int x2, int y2, const std::string& what) {
  EXPECT_GE(b.min_x, x1) << what;
  EXPECT_LE(b.max_x, x2) << what;
  EXPECT_GE(b.min_y, y1) << what;
  EXPECT_LE(b.max_y, y2) << what;
}

// The name may hold only letters and digits, because it becomes part of the test's name. Blanks in
// the text count towards its width, and x is the pixel column where the text starts.
struct Prompt {
  const char* name;
  const char* text;
  int x;
};

void PrintTo(const Prompt& p, std::ostream* os) { *os << p.name; }

constexpr Prompt kPrompts[] = {
    {"ClickWhenReady", "Click When Ready", 31},
    {"PlayMenuThreeButtons", "[Play] [Options] [Quit]", 13},
    {"PlayMenuTwoButtons", "   [Play]  [Options]   ", 8},
    {"PressEnterToBegin", "Press Enter To Begin", 16},
    {"KeysWithMouse", "S=Snd M=Mouse Q=Quit", 16},
    {"KeysWithoutMouse", "S=Sound  Q=Quit", 35},
    {"QuitRound", "[Y] Quit Round [N]", 29},
    {"PlayAgain", "[Y] Play Again [N]", 29},
    {"LevelTwoOrThree", "  Play Level [2] [3]  ", 15},
    {"OptionsThreeButtons", "[Sound] [B] [Keyboard]", 13},
    {"OptionsTwoButtons", " [Snd/Kbd] [Quit/Boss] ", 8},
    {"SoundOrKeyboard", "  [Sound]  [Keyboard]  ", 8},
    {"QuitOrBoss", "    [Quit]   [Boss]    ", 8},
    {"RedefineKeys", "[Y] Redefine Keys [N]", 16},
    {"ResetKeys", "[Y] Reset Keys [N]", 27},
    {"PressEnterWhenDone", "Press Enter When Done", 11},
    {"LevelTwoButtons", " Play Level [1] [2/3] ", 15},
    {"LevelThreeButtons", "Play Level [1] [2] [3]", 15},
    {"KeepMouse", "[Y] Keep Mouse [N]", 27},
    {"Instructions", "[Y] Instructions [N]", 22},
    {"ClickAnyButton", "Click Any Button", 35},
    {"PleaseReadWindow", "Please Read Window ", 23},
    {"NameEntryThreeButtons", "[A-->] [accepts] [<--Z]", 11},
    {"NameEntryTwoButtons", "   [A-->]     [okay]   ", 8},
    {"EnterName", "Enter name / initials", 16},
};

// The prompt strip (8,179)-(176,195); prompts at y 181 in the small font, size 5.
constexpr int kStripLeft = 8, kStripTop = 179, kStripRight = 176, kStripBottom = 195;

class PromptLayout : public ::testing::TestWithParam<Prompt> {};

TEST_P(PromptLayout, LiesInTheStripWithBalancedMargins) {
  const Prompt& p = GetParam();
  std::string_view text = p.text;
  Box b = Extents(StrokeText(kSmall, 5, p.x, 181, text));
  ExpectInside(b, kStripLeft, kStripTop, kStripRight, kStripBottom, p.text);

  int width = StrokeTextWidth(kSmall, 5, text);
  int end = p.x + width - 1;
  // The two margins may differ by at most 4 pixels. A prompt at x 31 has 23 on the left, so the
  // right margin must be 19 to 27 and the text must end between columns 149 and 157.
  EXPECT_LE(std::abs((p.x - kStripLeft) - (kStripRight - end)), 4) << "width " << width;
  // The same by the visible strokes; leading and trailing blanks count as text.
  int left = text.front() == ' ' ? p.x : b.min_x;
  // "Please Read Window " starts with a letter and ends with a blank, so its left edge comes from
  // the strokes and its right edge from the width.
  int right = text.back() == ' ' ? end : b.max_x;
  EXPECT_LE(std::abs((left - kStripLeft) - (kStripRight - right)), 4)
      << "strokes " << b.min_x << ".." << b.max_x;
  // The visible text stays within the width that the width query reports.
  EXPECT_GE(b.min_x, p.x);
  EXPECT_LE(b.max_x, end);
}

INSTANTIATE_TEST_SUITE_P(Prompts, PromptLayout, ::testing::ValuesIn(kPrompts),
                         [](const auto& info) { return std::string(info.param.name); });

// The two halves are drawn by separate calls at x 11 and 86, so they are measured separately and
// then balanced as one line. This plain test is registered as PromptLayout, the ones with
// parameters as Prompts/PromptLayout, so the names do not clash.
TEST(PromptLayout, RepeatOfferPairSharesTheLine) {
  Box first = Extents(StrokeText(kSmall, 5, 11, 181, "[Y] Repeat"));
  Box second = Extents(StrokeText(kSmall, 5, 86, 181, "Sequence [N]"));
  ExpectInside(first, kStripLeft, kStripTop, kStripRight, kStripBottom, "[Y] Repeat");
  ExpectInside(second, kStripLeft, kStripTop, kStripRight, kStripBottom, "Sequence [N]");
  // The first text may be at most 75 pixels wide, or it would run into the second.
  EXPECT_LT(11 + StrokeTextWidth(kSmall, 5, "[Y] Repeat") - 1, 86);
  // The last stroke may reach column 84, which leaves column 85 blank between the halves.
  EXPECT_LT(first.max_x + 1, 86) << "no gap before the second text";
  int end = 86 + StrokeTextWidth(kSmall, 5, "Sequence [N]") - 1;
  EXPECT_LE(std::abs((11 - kStripLeft) - (kStripRight - end)), 4);
  EXPECT_LE(std::abs((first.min_x - kStripLeft) - (kStripRight - second.max_x)), 4);
}

TEST(TitleLayout, TwoLinesInsideTheTitleBoxCentredAndApart) {
  Box tarvo = Extents(StrokeText(kTriplex, 3, 17, 3, "T A R V O"));
  Box kels = Extents(StrokeText(kTriplex, 3, 25, 22, "K E L S . . ."));
  ExpectInside(tarvo, 8, 3, 176, 49, "T A R V O");
  ExpectInside(kels, 8, 3, 176, 49, "K E L S . . .");
  // Measured from the strokes, so unseen space after the last letter does not count as part of the
  // line.
  for (const Box& b : {tarvo, kels}) EXPECT_LE(std::abs((b.min_x - 8) - (176 - b.max_x)), 4);
  // No pixel of the first line touches one of the second.
  EXPECT_LT(tarvo.max_y + 1, kels.min_y);
  // The title is large: its capitals fill most of the line pitch of 19 rows.
  EXPECT_GE(tarvo.max_y - tarvo.min_y, 12);
}

TEST(TitleLayout, CreditStaysInsideTheScorePanel) {
  Box b = Extents(StrokeText(kTriplex, 1, 12, 153, "Vendrill Software"));
  ExpectInside(b, 5, 52, 179, 175, "Vendrill Software");
  // A difference of 8 means that the strokes span at least nine rows.
  EXPECT_GE(b.max_y - b.min_y, 8) << "too small to read";
}

TEST(KeyLetters, EveryAssignableKeyFitsEachSquare) {
  struct Square {
    int x1, y1, x2, y2, letter_x, letter_y;
  };
  // The squares go clockwise from the top left. In each one the letter starts 31 columns and 1 row
  // in from the corner, so a square that moves must take its letter with it.
  constexpr Square kSquares[] = {{21, 8, 100, 44, 52, 9},
                                 {101, 8, 180, 44, 132, 9},
                                 {101, 45, 180, 81, 132, 46},
                                 {21, 45, 100, 81, 52, 46}};
  constexpr std::string_view kKeys = "'()*+,-./0123456789;=ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]`";
  // Guards against a key dropped from the list by accident; the doubled backslash counts as one
  // character.
  ASSERT_EQ(kKeys.size(), 51u);
  for (const Square& sq : kSquares) {
    for (char key : kKeys) {
      auto segments = StrokeText(kTriplex, 4, sq.letter_x, sq.letter_y, std::string(1, key));
      // Needed before the bounds check, which a key without strokes would pass.
      ASSERT_FALSE(segments.empty()) << key;
      ExpectInside(Extents(segments), sq.x1, sq.y1, sq.x2, sq.y2, std::string(1, key));
    }
  }
}

TEST(StrokeText, EveryPrintableCharacterHasStrokesAndBlankHasNone) {
  for (int font : {kTriplex, kSmall}) {
    for (char c = '!'; c <= '~'; ++c) {
      EXPECT_FALSE(StrokeText(font, 4, 0, 0, std::string(1, c)).empty()) << font << " " << c;
    }
    EXPECT_TRUE(StrokeText(font, 4, 0, 0, " ").empty());
    // A blank draws nothing but still moves the next character along, which keeps words apart.
    EXPECT_GT(StrokeTextWidth(font, 4, " "), 0);
  }
}

TEST(StrokeText, PlacedByTheTopLeftCorner) {
  for (int font : {kTriplex, kSmall}) {
    auto here = StrokeText(font, 5, 0, 0, "Hi");
    auto there = StrokeText(font, 5, 40, 25, "Hi");
    // The loop reads both lists by one index, so unequal lengths must stop the test here.
    ASSERT_EQ(here.size(), there.size());
    for (std::size_t i = 0; i < here.size(); ++i) {
      // Moving the start by (40, 25) must move the strokes by just that much, with no change from
      // rounding.
      EXPECT_EQ(there[i].x1, here[i].x1 + 40);
      EXPECT_EQ(there[i].y2, here[i].y2 + 25);
    }
    Box b = Extents(here);
    EXPECT_GE(b.min_x, 0);
    EXPECT_LE(b.max_x, StrokeTextWidth(font, 5, "Hi") - 1);
    // Strokes may rise up to two rows above the given y.
    EXPECT_GE(b.min_y, -2) << "capitals start at the text's top";
    EXPECT_LT(b.max_y, StrokeTextHeight(font, 5));
  }
}

TEST(StrokeText, SizeZeroIsTheDefaultSizeFour) {
  for (int font : {kTriplex, kSmall}) {
    auto zero = StrokeText(font, 0, 10, 10, "Size");
    auto four = StrokeText(font, 4, 10, 10, "Size");
    ASSERT_EQ(zero.size(), four.size());
    for (std::size_t i = 0; i < zero.size(); ++i) {
      EXPECT_EQ(zero[i].x1, four[i].x1);
      EXPECT_EQ(zero[i].y2, four[i].y2);
    }
    EXPECT_EQ(StrokeTextWidth(font, 0, "Size"), StrokeTextWidth(font, 4, "Size"));
    EXPECT_EQ(StrokeTextHeight(font, 0), StrokeTextHeight(font, 4));
  }
}

TEST(StrokeText, LargerSizesDrawLargerText) {
  for (int font : {kTriplex, kSmall}) {
    // Starts at 2 because each size is compared with the one below, and size 0 would stand for 4.
    // Growth must be strict, so rounding may not make two neighbouring sizes equal.
    for (int size = 2; size <= 10; ++size) {
      EXPECT_GT(StrokeTextWidth(font, size, "Grow"), StrokeTextWidth(font, size - 1, "Grow"))
          << font << " size " << size;
      EXPECT_GT(StrokeTextHeight(font, size), StrokeTextHeight(font, size - 1))
          << font << " size " << size;
    }
  }
}

TEST(StrokeText, CharactersOutsideTheFontTakeNoRoom) {
  // The literal is split before the B because B is a hex digit and would otherwise be read as part
  // of the \xC8 escape. The two odd characters must add nothing to the width of "AB".
  EXPECT_EQ(StrokeTextWidth(kSmall, 5,
                            "A\x01\xC8"
                            "B"),
            StrokeTextWidth(kSmall, 5, "AB"));
  // 7F comes just after the last printable character, so it must add no strokes.
  EXPECT_EQ(StrokeText(kSmall, 5, 0, 0,
                       "A\x7F"
                       "B")
                .size(),
            StrokeText(kSmall, 5, 0, 0, "AB").size());
  EXPECT_TRUE(StrokeText(0, 5, 0, 0, "AB").empty()) << "font 0 is the 8x8 font, not stroked";
  EXPECT_EQ(StrokeTextWidth(3, 5, "AB"), 0);
}

}  // namespace
}  // namespace tarvo::fonts
