/*
 * Drives a ScrollLines widget through sizes, texts and scroll calls and compares what it paints or
 * reports with the rows expected. The first test walks one widget through a table of moves, each
 * starting where the last one stopped, and draws it on a fresh in-memory screen after each. The
 * second changes the size or the lines and checks that the offset is pulled back.
 */
#include "ui/scroll_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/memory_screen.h"

namespace tomekit::ui {
namespace {

TEST(ScrollLinesTest, LongLinesWrapAndTheMarksSayWhatLiesAboveAndBelow) {
  ScrollLines s;
  s.SetLines({"one", "a line too long for the window", "two", "three"});
  s.SetSize(0, 0, 3, 11);
  // Ten columns of text and the mark's.
  EXPECT_EQ(s.Rows(), 6);
  // Less the mark's column, 31 leaves 30 cells, just the width of the longest line, so each of the
  // four lines takes one row.
  EXPECT_EQ(s.RowsAt(31), 4);
  EXPECT_EQ(s.WidthUnwrapped(), 31);
  // Three rows of ten cells of text and the mark's column.
  const auto picture = [](const char* a, const char* b, const char* c, bool above, bool below) {
    const auto row = [](std::string text, const char* mark) {
      text.resize(10, ' ');
      return text + mark + "\n";
    };
    return row(a, above ? "▲" : " ") + row(b, " ") + row(c, below ? "▼" : " ");
  };
  const struct {
    std::int64_t by;
    bool page;
    std::string want;
  } steps[] = {
      {0, false, picture("one", "a line too", "long for", false, true)},
      {1, false, picture("a line too", "long for", "the window", true, true)},
      {1, true, picture("the window", "two", "three", true, false)},
      {5, false, picture("the window", "two", "three", true, false)},
      {-1, true, picture("a line too", "long for", "the window", true, true)},
      {-9, false, picture("one", "a line too", "long for", false, true)},
  };
  // The offsets run 0, 1, 3, 3, 1, 0: a page is two of the three rows, and a move past an end
  // stops there.
  for (const auto& step : steps) {
    if (step.page) {
      s.PageBy(step.by);
    } else {
      s.ScrollBy(step.by);
    }
    term::MemorySurface screen(11, 3);
    DrawOn(screen, s);
    EXPECT_EQ(screen.ToString(), step.want) << step.by;
  }
}

TEST(ScrollLinesTest, ANewSizeOrNewLinesKeepTheWindowInsideTheRows) {
  ScrollLines s;
  s.SetLines(std::vector<std::string>(10, "row"));
  s.SetSize(0, 0, 4, 8);
  s.ScrollBy(100);
  EXPECT_EQ(s.Offset(), 6);
  EXPECT_FALSE(s.MoreBelow());
  s.SetSize(0, 0, 8, 8);
  // Ten rows less a window of eight leave 2 as the largest offset, so the 6 from before is cut to
  // it.
  EXPECT_EQ(s.Offset(), 2);
  s.SetSize(0, 0, 20, 8);
  EXPECT_EQ(s.Offset(), 0);
  EXPECT_FALSE(s.MoreAbove());
  EXPECT_FALSE(s.MoreBelow());
  s.SetSize(0, 0, 4, 8);
  s.ScrollBy(3);
  s.SetLines({"only"});
  EXPECT_EQ(s.Offset(), 0);
}

}  // namespace
}  // namespace tomekit::ui
