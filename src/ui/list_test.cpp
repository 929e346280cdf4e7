/*
 * Checks the list widget by drawing it on small in-memory surfaces and comparing the result with
 * expected pictures, logged cell writes or cell styles. The first group feeds it plain vectors
 * through Items and NewList; the second uses a source with authors and years to exercise the
 * column layout, both through ColumnsAt alone and through whole pictures. A list needs SetSize
 * before it draws anything, as its window is taken from h and w. Setting a selection or new items
 * leaves the scroll offset alone until the next draw, so the scrolling tests draw before they read
 * Offset().
 */
#include "ui/list.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "term/memory_screen.h"
#include "ui/box.h"
#include "ui/test_support.h"

namespace tomekit::ui {
namespace {

std::vector<ListKeyValue> Items(const std::vector<std::string>& values) {
  std::vector<ListKeyValue> items;
  items.reserve(values.size());
  // Keys run from 100 in order, so a key can't be mistaken for an index: the third item has key
  // 102.
  std::int64_t key = 100;
  for (const std::string& v : values) items.push_back({key++, v});
  return items;
}

struct PictureCase {
  const char* name;
  std::vector<std::string> values;
  std::int64_t selected;
  // The cases fill these by position, and the height comes before the width, in the order SetSize
  // takes them.
  std::int64_t x, y, h, w;
  std::string want;  // a 12x3 screen filled with dots
};

TEST(ListTest, Pictures) {
  const std::vector<PictureCase> cases = {
      // The cell between a text and its mark is left alone.
      {"marks the selected item",
       {"Dune", "Emma"},
       0,
       2,
       1,
       2,
       10,
       "............\n"
       "..Dune.<....\n"
       "..Emma......\n"},
      {"second selected",
       {"Dune", "Emma"},
       1,
       2,
       1,
       2,
       10,
       "............\n"
       "..Dune......\n"
       "..Emma.<....\n"},
      {"empty value gets its mark at x + 1",
       {"", "b"},
       0,
       0,
       0,
       3,
       12,
       ".<..........\n"
       "b...........\n"
       "............\n"},
      {"multi-byte text: one cell per character",
       {"Émile"},
       0,
       0,
       0,
       3,
       12,
       "Émile.<.....\n"
       "............\n"
       "............\n"},
      {"wide characters take two cells",
       {"日本語"},
       0,
       0,
       0,
       3,
       12,
       "日本語.<....\n"
       "............\n"
       "............\n"},
      {"combining accent joins its letter",
       {"Cafe\u0301"},
       0,
       0,
       0,
       3,
       12,
       "Cafe\u0301.<......\n"
       "............\n"
       "............\n"},
      {"controls draw as pictures",
       {"a\tb\x1b[1m"},
       0,
       0,
       0,
       3,
       12,
       "a\u2409b\u241b[1m.<...\n"
       "............\n"
       "............\n"},
      {"invalid UTF-8 draws U+FFFD",
       {"a\xff"
        "b"},
       0,
       0,
       0,
       3,
       12,
       "a\uFFFDb.<.......\n"
       "............\n"
       "............\n"},
      {"selection beyond the items marks nothing",
       {"a", "b"},
       5,
       0,
       0,
       3,
       12,
       "a...........\n"
       "b...........\n"
       "............\n"},
      // A text of exactly w - 2 cells keeps its mark on the last column.
      {"fits exactly",
       {"abcd"},
       0,
       0,
       0,
       1,
       6,
       "abcd.<......\n"
       "............\n"
       "............\n"},
      {"one cell too wide is cut",
       {"abcde"},
       0,
       0,
       0,
       1,
       6,
       "abc….<......\n"
       "............\n"
       "............\n"},
      // The cut never splits a wide character: 日本 and the ellipsis take 5 of the 6 cells.
      {"wide character at the cut",
       {"日本語の本"},
       0,
       0,
       0,
       1,
       8,
       "日本….<.....\n"
       "............\n"
       "............\n"},
      {"unselected rows are cut too",
       {"a", "abcdefgh"},
       0,
       0,
       0,
       2,
       6,
       "a.<.........\n"
       "abc…........\n"
       "............\n"},
      {"zero height draws nothing",
       {"a"},
       0,
       0,
       0,
       0,
       6,
       "............\n"
       "............\n"
       "............\n"},
      {"huge height draws the items",
       {"a", "b"},
       1,
       0,
       0,
       std::numeric_limits<std::int64_t>::max(),
       6,
       "a...........\n"
       "b.<.........\n"
       "............\n"},
      {"negative height draws nothing",
       {"a"},
       0,
       0,
       0,
       -4,
       6,
       "............\n"
       "............\n"
       "............\n"},
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.name);
    term::MemorySurface screen(12, 3);
    // Dots tell a cell the list never wrote from one where it wrote a blank, which spaces would
    // hide.
    testing::Fill(screen, U'.');
    auto list = NewList(Items(c.values), c.selected);
    // The list's width is often less than the screen's 12 columns. With w = 6 a text gets 4 cells,
    // so "abcde" becomes three letters and the ellipsis, and its mark lands on column 5.
    list->SetSize(c.x, c.y, c.h, c.w);
    DrawOn(screen, *list);
    EXPECT_EQ(screen.ToString(), c.want);
  }
}

// Pins down the exact cells written, their order and their style, which a picture can't show.
TEST(ListTest, DuneAndEmmaCells) {
  term::MemorySurface screen(12, 4);
  auto list = NewList(Items({"Dune", "Emma"}), 0);
  // Far more rows than items: the window clamps to offset 0 and drawing ends after the two items.
  // The width runs past the screen's right edge, but no text or mark here reaches that far.
  list->SetSize(2, 1, 20, 20);
  list->SetStyle(StyleActive);
  testing::RecordingSurface log(12, 4);
  DrawOn(log, *list);
  // Each entry is column, row and character, in drawing order: a row's text, then its mark, then
  // the next row. Column 6 of row 1 is missing because the cell before the mark is skipped, not
  // blanked.
  EXPECT_EQ(log.log, (std::vector<std::string>{"2,1=D", "3,1=u", "4,1=n", "5,1=e", "7,1=<", "2,2=E",
                                               "3,2=m", "4,2=m", "5,2=a"}));
  DrawOn(screen, *list);
  EXPECT_EQ(screen.At(7, 1).style, StyleActive);
  EXPECT_EQ(screen.At(2, 2).style, StyleActive);
  // The skipped cell keeps the surface's default style, while the text and the mark carry the
  // list's own.
  EXPECT_EQ(screen.At(6, 1).style, term::Style{});
}

TEST(ListTest, SelectedID) {
  auto list = NewList({{7, "a"}, {0, "b"}, {42, "c"}}, 2);
  EXPECT_EQ(list->SelectedID(), 42);
  list->SetSelected(1);
  // Here 0 is the real key of the item at index 1. The checks below get the same 0 for an index
  // past the end, a negative one and an empty list, so the result alone doesn't tell these apart.
  EXPECT_EQ(list->SelectedID(), 0);
  list->SetSelected(3);
  EXPECT_EQ(list->SelectedID(), 0);
  list->SetSelected(-1);
  EXPECT_EQ(list->SelectedID(), 0);
  EXPECT_EQ(NewList({}, 0)->SelectedID(), 0);
}

TEST(ListTest, SetMembersKeepsTheSelection) {
  auto list = NewList(Items({"a", "b", "c"}), 2);
  list->SetMembers(Items({"x", "y", "z", "w"}));
  EXPECT_EQ(list->Selected(), 2);
  EXPECT_EQ(list->ListMembers().size(), 4U);
  // Index 2 now names "z", whose key is again 102 because Items restarts at 100 on every call.
  EXPECT_EQ(list->SelectedID(), 102);

  list->SetMembers(Items({"only"}));
  // The index is not pulled back to the one item left, so it now points past the end.
  EXPECT_EQ(list->Selected(), 2);
  term::MemorySurface screen(6, 2);
  list->SetSize(0, 0, 2, 6);
  // With the selection outside the items the window doesn't follow it; the offset is only clamped,
  // here to 0. The item still shows, without a mark, and "only" exactly fills the 4 cells that w =
  // 6 allows.
  DrawOn(screen, *list);
  EXPECT_EQ(screen.ToString(), "only  \n      \n");
}

// Thirty items in a list of ten rows: the window follows the selection down and back up, moving
// no further than needed, and nothing is drawn outside the list's rows.
TEST(ListTest, ScrollsToKeepTheSelectionInView) {
  std::vector<std::string> values;
  values.reserve(30);
  for (int i = 0; i < 30; ++i) values.push_back("item" + std::to_string(i));
  // One list serves all the steps, since each expected offset depends on where the step before
  // left the window.
  auto list = NewList(Items(values), 0);
  list->SetSize(1, 1, 10, 12);

  struct Step {
    std::int64_t select;
    std::int64_t wantOffset;
  };
  // With ten rows, 9 is the last selection that fits at offset 0, and 10 gives 10 - 10 + 1 = 1.
  // Going back up from 29, items 25 and 20 are still inside the window at 20, so it stays; 19 lies
  // above it and becomes the first row.
  const std::vector<Step> steps = {{0, 0},   {5, 0},   {9, 0},   {10, 1},  {11, 2},
                                   {29, 20}, {25, 20}, {20, 20}, {19, 19}, {3, 3}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.select);
    list->SetSelected(s.select);
    // A new screen for each step, so that no text from an earlier window is left on it.
    term::MemorySurface screen(14, 13);
    testing::Fill(screen, U'.');
    DrawOn(screen, *list);
    EXPECT_EQ(list->Offset(), s.wantOffset);
    EXPECT_EQ(screen.Row(0), std::string(14, '.'));
    // The list starts at row 1 and has ten rows, so rows 0, 11 and 12 must keep their dots.
    for (std::int64_t row = 11; row < 13; ++row) EXPECT_EQ(screen.Row(row), std::string(14, '.'));
    for (std::int64_t r = 0; r < 10; ++r) {
      const std::int64_t item = s.wantOffset + r;
      // The leading dot is column 0, left of the list's x of 1.
      std::string want = "." + values[static_cast<std::size_t>(item)];
      want += item == s.select ? ".<" : "..";
      want.resize(14, '.');
      EXPECT_EQ(screen.Row(1 + r), want) << "row " << r;
    }
  }
}

TEST(ListTest, WindowPullsBackWhenItemsShrinkOrTheListGrows) {
  std::vector<std::string> values;
  values.reserve(30);
  for (int i = 0; i < 30; ++i) values.push_back(std::to_string(i));
  auto list = NewList(Items(values), 29);
  list->SetSize(0, 0, 10, 6);
  term::MemorySurface screen(6, 20);
  DrawOn(screen, *list);
  // Selecting the last of 30 items with ten rows puts the window at 29 - 10 + 1 = 20.
  EXPECT_EQ(list->Offset(), 20);

  list->SetSize(0, 0, 20, 6);
  DrawOn(screen, *list);
  // Item 29 is still in view from offset 20, but that would leave ten empty rows at the bottom.
  // The clamp to 30 - 20 = 10 pulls the window back.
  EXPECT_EQ(list->Offset(), 10);

  list->SetMembers(Items({"a", "b"}));
  list->SetSelected(1);
  DrawOn(screen, *list);
  // The old offset of 10 is first lowered to the selection, 1, and then clamped to 0, as two items
  // can't fill 20 rows.
  EXPECT_EQ(list->Offset(), 0);
}

// The title pane of an 80-column screen: the list inside a box of 26 columns, two columns in
// from its left edge.
TEST(ListTest, LongTitleKeepsItsMarkInsideThePane) {
  const std::string title = "The Hitchhiker's Guide to the Galaxy 4ev";  // 40 characters
  ASSERT_EQ(title.size(), 40U);
  auto list = NewList({{1, title}, {2, "Dune"}}, 0);
  auto box = NewBox("titles", {}, {{Offsets{.Top = 1, .Bottom = 2, .Left = 2, .Right = 3}, list}},
                    term::Style{}, false);
  box->SetSize(0, 0, 5, 26);
  term::MemorySurface screen(30, 5);
  DrawOn(screen, *box);
  // The first row holds 21 cells of text with its ellipsis, a blank and the mark: 23 cells from
  // column 2, so the mark takes column 24, next to the border on 25.
  EXPECT_EQ(screen.ToString(),
            "┌─ titles ───────────────┐    \n"
            "│ The Hitchhiker's Gui… <│    \n"
            "│ Dune                   │    \n"
            "│                        │    \n"
            "└────────────────────────┘    \n");
}

TEST(ListTest, InvisibleDrawsNothing) {
  testing::RecordingSurface log(10, 10);
  auto list = NewList(Items({"a"}), 0);
  list->SetSize(0, 0, 5, 5);
  list->SetVisible(false);
  DrawOn(log, *list);
  // The log would hold even a blank written over a blank, so an empty one proves that no cell was
  // touched.
  EXPECT_TRUE(log.log.empty());
}

}  // namespace
}  // namespace tomekit::ui

namespace tomekit::ui {
namespace {

// Books with an author and a year, ordered by title or by author.
class BookSource : public ListSource {
 public:
  struct Row {
    std::string title, author, year;
  };
  BookSource(std::vector<Row> rows, bool authorFirst)
      : rows_(std::move(rows)), authorFirst_(authorFirst) {}
  [[nodiscard]] std::size_t Count() const override { return rows_.size(); }
  [[nodiscard]] std::int64_t KeyAt(std::size_t i) const override {
    // Keys start at 1, which keeps them apart from the 0 that SelectedID gives when nothing is
    // selected.
    return static_cast<std::int64_t>(i) + 1;
  }
  // This view, like those for the author and the year, points into rows_, so it holds only while
  // the source lives and its rows stay unchanged.
  [[nodiscard]] std::string_view TextAt(std::size_t i) const override { return rows_[i].title; }
  // Without this the list would ignore the author and the year at any width.
  [[nodiscard]] bool HasColumns() const override { return true; }
  [[nodiscard]] std::string_view AuthorAt(std::size_t i) const override { return rows_[i].author; }
  [[nodiscard]] std::string_view YearAt(std::size_t i) const override { return rows_[i].year; }
  [[nodiscard]] bool AuthorFirst() const override { return authorFirst_; }

 private:
  std::vector<Row> rows_;
  bool authorFirst_;
};

std::vector<BookSource::Row> Books() {
  // One row for each case: everything fits, the title is too long, the author and year are empty,
  // and both author and year are too wide for their columns.
  return {{"Dune", "Frank Herbert", "1965"},
          {"The Left Hand of Darkness, a very long title indeed", "Ursula K. Le Guin", "1969"},
          {"Anonymous", "", ""},
          {"Old", "A writer whose name is far too long for its column", "c. 1850"}};
}

// The list drawn at a width on a screen filled with dots, two columns in, as the list box puts it.
std::string Picture(bool authorFirst, std::int64_t w, std::int64_t selected, bool reverse = false) {
  List list(std::make_shared<BookSource>(Books(), authorFirst), selected);
  list.SetReverseSelection(reverse);
  list.SetSize(2, 0, 4, w);
  // Two spare columns on each side of the list show anything drawn outside its width.
  term::MemorySurface screen(w + 4, 4);
  testing::Fill(screen, U'.');
  DrawOn(screen, list);
  return screen.ToString();
}

TEST(ListColumnsTest, FromSixtyColumnsTheAuthorAndTheYearHaveColumnsOfTheirOwn) {
  // 60: an author of 18 cells (three tenths), a year of 4, the title the 34 left, two blanks
  // between.
  const List::Columns c = List::ColumnsAt(60, false);
  // 60 less 18, 4 and two gaps of 2 leaves 34. The author then starts at 34 + 2 = 36 and the year
  // at 60 - 4 = 56.
  EXPECT_EQ(c.textWidth, 34);
  EXPECT_EQ(c.author, 36);
  EXPECT_EQ(c.authorWidth, 18);
  EXPECT_EQ(c.year, 56);
  EXPECT_EQ(c.yearWidth, 4);
  // A title gets at most 32 of its 34 cells, so the mark of the long one falls on the column's
  // last cell. The empty author and year leave their dots, and "c. 1850" is cut to the year's 4
  // cells.
  EXPECT_EQ(Picture(false, 60, 1),
            "..Dune................................Frank Herbert.......1965..\n"
            "..The Left Hand of Darkness, a ve….<..Ursula K. Le Guin...1969..\n"
            "..Anonymous.....................................................\n"
            "..Old.................................A writer whose na…..c. …..\n");
  // By author the author comes first, the mark still after the title.
  EXPECT_EQ(Picture(true, 60, 0),
            "..Frank Herbert.......Dune.<..............................1965..\n"
            "..Ursula K. Le Guin...The Left Hand of Darkness, a ve…....1969..\n"
            "......................Anonymous.................................\n"
            "..A writer whose na…..Old.................................c. …..\n");
}

TEST(ListColumnsTest, WiderListsWidenTheAuthorUpToThirtyCells) {
  // Three tenths is rounded down, so 63 gives 18 just as 60 does, and 80 gives 24. At 200 it would
  // be 60, which the upper limit holds to 30.
  EXPECT_EQ(List::ColumnsAt(63, false).authorWidth, 18);
  EXPECT_EQ(List::ColumnsAt(80, false).authorWidth, 24);
  EXPECT_EQ(List::ColumnsAt(200, false).authorWidth, 30);
  EXPECT_EQ(List::ColumnsAt(200, false).textWidth, 200 - 30 - 4 - 4);
  // With the author first the text starts after its 30 cells and the gap of 2; the year stays in
  // the last 4 columns.
  EXPECT_EQ(List::ColumnsAt(200, true).text, 32);
  EXPECT_EQ(List::ColumnsAt(200, true).year, 196);
}

TEST(ListColumnsTest, BelowSixtyColumnsTheListIsTheTitlesAlone) {
  EXPECT_FALSE(List::ColumnsAt(59, false).Shown());
  // The text has the whole 30 columns less 2, so the long title is cut at 28 cells and its mark
  // takes the last column.
  EXPECT_EQ(Picture(false, 30, 1),
            "..Dune............................\n"
            "..The Left Hand of Darkness, ….<..\n"
            "..Anonymous.......................\n"
            "..Old.............................\n");
  // The same in the authors' order.
  EXPECT_EQ(Picture(true, 30, 1), Picture(false, 30, 1));
}

TEST(ListColumnsTest, WithoutColoursTheSelectedRowIsReversedInEveryColumn) {
  List list(std::make_shared<BookSource>(Books(), false), 0);
  list.SetReverseSelection(true);
  // Drawn from column 0, so the cells checked below are the column starts that ColumnsAt gives for
  // 60: 0, 36 and 56.
  list.SetSize(0, 0, 1, 60);
  term::MemorySurface screen(60, 1);
  DrawOn(screen, list);
  // Masking the one attribute keeps the check independent of whatever else the style holds.
  EXPECT_TRUE((screen.At(0, 0).style.attrs & term::AttrReverse) != 0);
  EXPECT_TRUE((screen.At(36, 0).style.attrs & term::AttrReverse) != 0);
  EXPECT_TRUE((screen.At(56, 0).style.attrs & term::AttrReverse) != 0);
  // The mark is not.
  EXPECT_FALSE((screen.At(5, 0).style.attrs & term::AttrReverse) != 0);
}

}  // namespace
}  // namespace tomekit::ui
