// The statistics popup through the keys, on the in-memory screen.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/help.h"
#include "app/stats_popup.h"

namespace tomekit::app {
namespace {

namespace key = term::key;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Thirty books whose figures can be worked out by hand: the 10 with i divisible by 3 are by Le
// Guin, the 15 with even i are read, rated and have one reading, and i = 1 alone is not owned,
// which gives the one book wished for.
std::vector<media::Book> Library() {
  std::vector<media::Book> books = test_support::MakeBooks(30);
  for (std::size_t i = 0; i < books.size(); ++i) {
    media::Book& b = books[i];
    b.Authors = {i % 3 == 0 ? "Ursula K. Le Guin" : "Terry Pratchett"};
    b.Status = i % 2 == 0 ? media::ReadStatus::Read : media::ReadStatus::ToRead;
    b.Rating = i % 2 == 0 ? 18 : 0;
    b.Pages = 100;
    // i % 7 spreads the readings over 2020 to 2026. A reading in 2026 needs i % 7 == 6 with i
    // even, so i = 6 and i = 20: two books of 100 pages.
    if (i % 2 == 0) b.Readings = {{{}, media::Date{static_cast<std::int16_t>(2020 + i % 7), 3, 1}}};
    b.Owned = i != 1;
  }
  return books;
}

class StatsTest : public ::testing::Test {
 protected:
  void Start(std::int64_t width = 80, std::int64_t height = 24, bool colours = true) {
    h.UseScreen(width, height);
    h.Memory().SetColors(colours);
    h.Open(Library());
    // A fixed day keeps the year named in the totals, and the span of the yearly bars, from
    // following the clock.
    h.Application().SetToday([] { return media::Date{2026, 6, 15}; });
    ASSERT_EQ(h.Settle(), std::nullopt);
  }
  void Press(int code, char32_t rune = 0) { h.Press(code, rune); }
  [[nodiscard]] std::string Picture() { return h.Picture(); }
  [[nodiscard]] const ScreenTree& Tree() { return h.Tree(); }

  test_support::AppHarness<> h;
};

TEST_F(StatsTest, TOpensTheListedBooksFiguresEscAndQCloseIt) {
  Start();
  Press(key::Rune, U't');
  EXPECT_EQ(h.UI(), IN_STATS);
  const std::string shown = Picture();
  EXPECT_THAT(shown, HasSubstr("─ statistics ─"));
  EXPECT_THAT(shown, HasSubstr("books              30"));
  EXPECT_THAT(shown, HasSubstr("wished for         1"));
  // Every other book read once in 2020 to 2026, a hundred pages each: in 2026 the 7th and 21st.
  EXPECT_THAT(shown, HasSubstr("pages read in 2026 200"));
  Press(key::Escape);
  EXPECT_EQ(h.UI(), IN_MENU);
  EXPECT_THAT(Picture(), Not(HasSubstr("statistics")));
  // The list has its active style back, so the keys visibly belong to it again.
  EXPECT_EQ(Tree().menu->Style(), Tree().palette.active);

  // A filter first: the figures of the books it shows. q closes, and does not quit.
  Press(key::Rune, U'/');
  h.Type(U"guin");
  Press(key::Enter);
  Press(key::Rune, U't');
  // The filter matches the author of i = 0, 3, ... 27, so the figures count 10 books and not the
  // 30 held.
  EXPECT_THAT(Picture(), HasSubstr("books              10"));
  Press(key::Rune, U'q');
  EXPECT_EQ(h.UI(), IN_MENU);
  EXPECT_EQ(h.Settle(), std::nullopt);
}

TEST_F(StatsTest, ScrollsWhenTallerThanTheScreenAndStaysInsideIt) {
  Start();
  Press(key::Rune, U't');
  const ui::Box& box = *Tree().statsPopup;
  EXPECT_EQ(box.H(), 24);
  EXPECT_LE(box.W(), 80);
  const ui::Chart& chart = *Tree().statsChart;
  // The frame takes two of the 24 lines. Without more than 22 rows there would be nothing to
  // scroll, and the checks below would mean nothing.
  ASSERT_GT(chart.RowCount(), 22);
  // Screen row 22 is the popup's last inner line, just above the bottom frame, and carries the
  // mark for more rows below.
  EXPECT_THAT(h.Row(22), HasSubstr("▼│"));
  Press(key::Down);
  EXPECT_EQ(chart.Offset(), 1);
  Press(key::PageDown);
  // A page is 21 rows, one less than the 22 in view, so one row stays in sight across the jump:
  // offset 1 becomes 22.
  EXPECT_EQ(chart.Offset(), 1 + 21);
  // More pages than there are rows left: the offset has to stop at the last full view, RowCount()
  // - 22, and not run past it.
  for (int i = 0; i < 10; ++i) Press(key::PageDown);
  EXPECT_FALSE(chart.MoreBelow());
  EXPECT_THAT(h.Row(1), HasSubstr("▲│"));
  // The last rows: the years of publication, none held.
  EXPECT_THAT(Picture(), HasSubstr("years of publication"));
  Press(key::PageUp);
  Press(key::Up);
  // Counted back from the last offset, RowCount() - 22: a page of 21 up, then one row.
  EXPECT_EQ(chart.Offset(), chart.RowCount() - 22 - 21 - 1);
  // Nothing drawn over the popup's right edge.
  for (std::int64_t y = box.Y() + 1; y < box.Y() + box.H() - 1; ++y) {
    EXPECT_EQ(h.Memory().At(box.X() + box.W() - 1, y).ch, U'│') << h.Row(y);
  }
  // A smaller screen: the popup follows it.
  h.Memory().Resize(50, 14);
  // The resize has to be handled before the box is measured; box still refers to the same popup,
  // now placed anew.
  EXPECT_EQ(h.Settle(), std::nullopt);
  EXPECT_EQ(box.W(), 50);
  EXPECT_EQ(box.H(), 14);
}

TEST_F(StatsTest, AtEightyColumnsTheBarsShrinkAndLabelsAreCut) {
  Start();
  Press(key::Rune, U't');
  const std::string shown = Picture();
  // Read in 2020, 2022, 2024, 2026 (i = 0, 2, 4, 6 mod 7 …): a bar and its number each.
  EXPECT_THAT(shown, HasSubstr("2020 "));
  EXPECT_THAT(shown, HasSubstr("█"));
  for (std::int64_t y = 0; y < 24; ++y) {
    // Measured in display columns, since the frame and block characters take several bytes each in
    // UTF-8 and a byte count would exceed 80.
    EXPECT_LE(term::DisplayWidth(h.Row(y)), 80);
  }
  // The bars end before the number, the number before the scroll mark's column.
  const ui::Box& box = *Tree().statsPopup;
  const std::int64_t right = box.X() + box.W() - 1;
  for (std::int64_t y = box.Y() + 1; y < box.Y() + box.H() - 1; ++y) {
    EXPECT_EQ(h.Memory().At(right, y).ch, U'│') << h.Row(y);
    EXPECT_NE(h.Memory().At(right - 1, y).ch, U'█') << h.Row(y);
    EXPECT_NE(h.Memory().At(right - 2, y).ch, U'█') << h.Row(y);
  }
}

TEST_F(StatsTest, WithoutColoursTheBarsAreStillBlocks) {
  // The large screen leaves room for the author's full name and the ratings without scrolling, so
  // that the missing colours are what is tested.
  Start(200, 60, false);
  Press(key::Rune, U't');
  const std::string shown = Picture();
  EXPECT_THAT(shown, HasSubstr("█"));
  EXPECT_THAT(shown, HasSubstr("Terry Pratchett"));
  EXPECT_THAT(shown, HasSubstr("ratings in stars"));
}

TEST_F(StatsTest, TheHelpListsTheKeysAndGivesTheStatisticsBack) {
  Start();
  EXPECT_THAT(HelpLines(KeyBindings(IN_MENU)), ::testing::Contains(StartsWith("t  ")));
  Press(key::Rune, U't');
  Press(key::Rune, U'?');
  EXPECT_EQ(h.UI(), IN_HELP);
  EXPECT_THAT(Picture(), HasSubstr("close the statistics"));
  Press(key::Escape);
  // Help was opened over the statistics, so closing it goes back there and not to the list.
  EXPECT_EQ(h.UI(), IN_STATS);
  EXPECT_TRUE(Tree().statsPopup->Visible());
}

TEST(StatsRowsTest, ACollectionWithoutReadingsOrRatingsSaysSo) {
  stats::Figures f;
  f.today = media::Date{2026, 1, 1};
  const std::vector<ui::ChartRow> rows = StatsRows(f);
  std::vector<std::string> texts;
  for (const ui::ChartRow& r : rows) {
    if (r.kind == ui::ChartRow::Kind::Text) texts.push_back(r.label);
  }
  // One line for each of the six empty charts, in their order. The first names the ten years that
  // end with the year of f.today.
  EXPECT_THAT(texts, ::testing::ElementsAre("no reading ended in 2017 to 2026", "none", "none",
                                            "none", "none", "none"));
}

TEST(StatsRowsTest, EachBarIsMeasuredAgainstTheLongestOfItsChart) {
  stats::Figures f;
  f.today = media::Date{2026, 1, 1};
  f.rated = 3;
  // Index k stands for (k + 1) / 2 stars: index 1 is one star and index 9 is five.
  f.ratings[1] = 1;
  f.ratings[9] = 2;
  f.readPerYear = {{2025, 4}, {2026, 1}};
  f.authors = {{"A", 7}, {"B", 3}};
  std::vector<ui::ChartRow> bars;
  for (const ui::ChartRow& r : StatsRows(f)) {
    if (r.kind == ui::ChartRow::Kind::Bar) bars.push_back(r);
  }
  // Two years, ten half-star steps and two authors. The rating steps without books still get a
  // bar, while the charts with no data at all give a text row and no bar.
  ASSERT_EQ(bars.size(), 2U + 10U + 2U);
  EXPECT_EQ(bars[0].label, "2025");
  EXPECT_EQ(bars[0].most, 4);
  EXPECT_EQ(bars[1].count, 1);
  EXPECT_EQ(bars[2].label, "0.5");
  // The ratings start at bars[2], so ratings[1] is found at bars[3] and ratings[9] at bars[11].
  EXPECT_EQ(bars[3].count, 1);
  EXPECT_EQ(bars[11].label, "5");
  EXPECT_EQ(bars[11].most, 2);
  // The scale starts afresh with the authors: 7, not the 4 of the years or the 2 of the ratings.
  EXPECT_EQ(bars[12].most, 7);
  EXPECT_EQ(bars[13].value, "3");
}

}  // namespace
}  // namespace tomekit::app
