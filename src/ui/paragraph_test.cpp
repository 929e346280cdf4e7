/*
 * Checks how text is wrapped into rows of cells, and how Paragraph draws those rows in its
 * rectangle. The wrapping cases call WrapText directly and compare its rows as strings; the
 * drawing cases go through SetSize and DrawOn and compare a whole small screen, so a cell written
 * outside the rectangle would show too.
 */
#include "ui/paragraph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/memory_screen.h"
#include "ui/test_support.h"
#include "ui/wrap.h"
#include "unicode/utf8.h"

namespace tomekit::ui {
namespace {

// Turns each row of glyphs back into UTF-8, marks after their base character, so that the expected
// rows can be written as plain strings.
std::vector<std::string> Lines(std::string_view text, std::int64_t width) {
  std::vector<std::string> out;
  for (const GlyphLine& line : WrapText(text, width)) {
    std::string s;
    for (const term::Glyph& g : line) {
      unicode::AppendUTF8(s, g.ch);
      for (const char32_t m : g.combining) unicode::AppendUTF8(s, m);
    }
    out.push_back(s);
  }
  return out;
}

TEST(WrapTextTest, Cases) {
  struct Case {
    const char* name;
    std::string text;
    std::int64_t width;
    std::vector<std::string> want;
  };
  // Widths are in cells, not characters. "a砂丘" at 4 breaks after 3 cells because the next glyph
  // would reach 5. A blank at which a row is broken belongs to neither row, while leading and
  // inner blanks are kept.
  const std::vector<Case> cases = {
      {"fits", "a desert planet", 20, {"a desert planet"}},
      {"at word boundaries", "a desert planet of sand", 10, {"a desert", "planet of", "sand"}},
      {"exactly the width", "abcd efgh", 4, {"abcd", "efgh"}},
      {"a long word is broken", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"a long word after a short one", "ab cdefghij", 4, {"ab", "cdef", "ghij"}},
      {"line breaks start rows", "one\ntwo\r\nthree\rfour", 20, {"one", "two", "three", "four"}},
      {"an empty line is kept", "a\n\nb", 5, {"a", "", "b"}},
      {"a trailing line break gives an empty row", "a\n", 5, {"a", ""}},
      {"empty", "", 5, {""}},
      {"leading blanks stay", "  a b", 5, {"  a b"}},
      {"inner blanks stay in a line", "a  b", 5, {"a  b"}},
      {"wide characters by cells", "砂丘 砂丘砂丘", 5, {"砂丘", "砂丘", "砂丘"}},
      {"a wide character never straddles the edge", "a砂丘", 4, {"a砂", "丘"}},
      {"a letter keeps its marks", "e\u0301e\u0301e\u0301", 2, {"e\u0301e\u0301", "e\u0301"}},
      {"zero width counts as one", "ab", 0, {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Lines(c.text, c.width), c.want);
  }
  // The last line wins with three glyphs of two cells each, against four cells for "abcd".
  EXPECT_EQ(WidestLine("ab\nabcd\n砂丘砂"), 6);
}

TEST(ParagraphTest, WrapsAndMarksWhatDoesNotFit) {
  struct Case {
    const char* name;
    std::string text;
    std::int64_t h, w;
    std::string want;  // a 10x4 screen of dots, the paragraph at (1, 1)
  };
  // "file now" fills all 8 cells, so "…" replaces its last letter; "the" leaves room, so "…"
  // follows it.
  const std::vector<Case> cases = {
      {"fits", "open the file", 2, 8,
       "..........\n"
       ".open the.\n"
       ".file.....\n"
       "..........\n"},
      {"the last row ends with …", "open the file now please", 2, 8,
       "..........\n"
       ".open the.\n"
       ".file no….\n"
       "..........\n"},
      {"… after a short last row", "open\nthe\nfile", 2, 8,
       "..........\n"
       ".open.....\n"
       ".the….....\n"
       "..........\n"},
      {"no rows, nothing", "open", 0, 8,
       "..........\n"
       "..........\n"
       "..........\n"
       "..........\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    term::MemorySurface screen(10, 4);
    // The dots make untouched cells visible, including those to the right of a short row.
    testing::Fill(screen, U'.');
    auto p = NewParagraph(c.text);
    // The size has to be set before drawing: the constructor does not wrap the text, and Draw
    // asserts that there are lines when the rectangle has room.
    p->SetSize(1, 1, c.h, c.w);
    DrawOn(screen, *p);
    EXPECT_EQ(screen.ToString(), c.want);
  }
  // RowsAt wraps for the width it is given, so it needs no SetSize first.
  EXPECT_EQ(NewParagraph("open the file now please")->RowsAt(8), 3);
}

}  // namespace
}  // namespace tomekit::ui
