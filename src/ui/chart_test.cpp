#include "ui/chart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/memory_screen.h"

namespace tomekit::ui {
namespace {

TEST(BarTest, LengthsInEighths) {
  const struct {
    std::int64_t count, most, cells, eighths;
    const char* bar;
  } cases[] = {
      {10, 10, 4, 32, "████"},                      // the longest fills the cells
      {5, 10, 4, 16, "██"},    {1, 10, 4, 3, "▍"},  // 3.2 eighths
      {3, 10, 4, 10, "█▎"},                         // 9.6: to the nearest
      {1, 1000, 4, 1, "▏"},                         // never less than one eighth for a book
      {0, 10, 4, 0, ""},       {7, 7, 0, 0, ""},    // no room
      {1, 8, 1, 1, "▏"},       {7, 8, 1, 7, "▉"},  {999999, 1000000, 1000, 8000, nullptr},
  };
  for (const auto& c : cases) {
    const std::int64_t e = BarEighths(c.count, c.most, c.cells);
    EXPECT_EQ(e, c.eighths) << c.count << "/" << c.most << " over " << c.cells;
    if (c.bar != nullptr) {
      EXPECT_EQ(BarText(e), c.bar);
    }
  }
  EXPECT_EQ(BarText(8 * 3 + 5), "███▋");
}

std::vector<ChartRow> Rows() {
  return {
      ChartRow::Heading("totals"),
      ChartRow::Value("books", "12"),
      ChartRow::Value("average rating", "4.5"),
      ChartRow::Blank(),
      ChartRow::Heading("read per year"),
      ChartRow::Bar("2025", 8, 8, "8"),
      ChartRow::Bar("2026", 3, 8, "3"),
  };
}

std::string Draw(Chart& c, std::int64_t h, std::int64_t w) {
  c.SetSize(0, 0, h, w);
  term::MemorySurface screen(w, h);
  DrawOn(screen, c);
  return screen.ToString();
}

TEST(ChartTest, GroupsLayOutTheirLabelsAndBarsTogether) {
  Chart c;
  c.SetRows(Rows());
  // 20 cells less the mark's: labels of the totals at 7 of them (two fifths), the years' at 4;
  // the full bar has 19 - 4 - 1 - 1 - 1 = 12 cells.
  EXPECT_EQ(Draw(c, 7, 20),
            "totals              \n"
            "books   12          \n"
            "averag… 4.5         \n"
            "                    \n"
            "read per year       \n"
            "2025 ████████████ 8 \n"
            "2026 ████▌ 3        \n");
  EXPECT_EQ(c.ColumnsOf(5).bar, 12);
  EXPECT_EQ(c.ColumnsOf(1).bar, 0);
  // Narrower, the bars shrink alike.
  EXPECT_EQ(Draw(c, 7, 12),
            "totals      \n"
            "boo… 12     \n"
            "ave… 4.5    \n"
            "            \n"
            "read per y… \n"
            "2025 ████ 8 \n"
            "2026 █▌ 3   \n");
  // The years' group is the widest: 4, a blank, 20 cells of bar, a blank, 1, and the mark's.
  EXPECT_EQ(c.WidthWanted(20), 28);
}

TEST(ChartTest, ScrollsWithMarksAndKeepsInsideItsRows) {
  Chart c;
  c.SetRows(Rows());
  c.SetSize(0, 0, 3, 20);
  EXPECT_FALSE(c.MoreAbove());
  EXPECT_TRUE(c.MoreBelow());
  EXPECT_EQ(Draw(c, 3, 20),
            "totals              \n"
            "books   12          \n"
            "averag… 4.5        ▼\n");
  c.PageBy(1);
  EXPECT_EQ(c.Offset(), 2);
  c.ScrollBy(100);
  EXPECT_EQ(c.Offset(), 4);
  EXPECT_EQ(Draw(c, 3, 20),
            "read per year      ▲\n"
            "2025 ████████████ 8 \n"
            "2026 ████▌ 3        \n");
  // Taller than its rows: from the first, no marks.
  EXPECT_EQ(Draw(c, 10, 20).substr(0, 21), "totals              \n");
  EXPECT_EQ(c.Offset(), 0);
  c.ScrollBy(-5);
  EXPECT_EQ(c.Offset(), 0);
  c.SetSize(0, 0, 3, 20);
  c.ScrollBy(3);
  c.SetRows({ChartRow::Value("one", "1")});
  EXPECT_EQ(c.Offset(), 0);
}

TEST(ChartTest, TooNarrowForABarStillShowsItsNumber) {
  Chart c;
  c.SetRows({ChartRow::Bar("Ursula K. Le Guin", 3, 3, "3")});
  // 5 cells inside: a label of 2, no cells for the bar.
  EXPECT_EQ(Draw(c, 1, 6), "U…  3 \n");
  EXPECT_EQ(Draw(c, 1, 1), " \n");
}

}  // namespace
}  // namespace tomekit::ui
