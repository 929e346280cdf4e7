/*
 * Checks what boxes and padded texts put on a screen by drawing them onto an in-memory surface and
 * comparing cells, rows or whole pictures. A test builds a widget, usually sizes it, draws it with
 * DrawOn and then reads the surface back. MemorySurface shows the final cells, while
 * RecordingSurface keeps a log of the writes, so it also catches a changed drawing order that ends
 * in the same picture. Probe stands in as a child and exposes the rectangle, style and number of
 * draws it received. Sizing comes before drawing because SetSize places the title, fits the hints
 * and passes rectangles to the children.
 */
#include "ui/box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/memory_screen.h"
#include "ui/test_support.h"

namespace tomekit::ui {
namespace {

using testing::Probe;
using testing::RecordingSurface;

struct PictureCase {
  const char* name;
  std::string title;
  std::vector<std::string> menuItems;
  // The order follows SetSize, height before width, while the screen size below is width first.
  std::int64_t x, y, h, w;
  std::int64_t screenW, screenH;
  // The screen's rows from top to bottom, each ended by a newline; a dot is a cell the box never
  // wrote.
  std::string want;
};

// The title cases follow from the width. In a box of 10 columns the padded title may take 10 - 3 =
// 7 cells from column 2, which leaves 5 for the text, so "tomekit" becomes "tome…" and the closing
// blank lands in column 8, just before the corner. An empty title draws nothing, not even its
// blanks, so the edge stays unbroken. On one column or one row the corners share cells and the
// later ones win.
TEST(BoxTest, Pictures) {
  const std::vector<PictureCase> cases = {
      {"10x5",
       "",
       {},
       0,
       0,
       5,
       10,
       10,
       5,
       "┌────────┐\n"
       "│        │\n"
       "│        │\n"
       "│        │\n"
       "└────────┘\n"},
      {"one column",
       "",
       {},
       1,
       0,
       4,
       1,
       3,
       4,
       ".┐.\n"
       ".│.\n"
       ".│.\n"
       ".┘.\n"},
      {"one row",
       "",
       {},
       0,
       1,
       1,
       5,
       5,
       3,
       ".....\n"
       "└───┘\n"
       ".....\n"},
      {"one cell",
       "",
       {},
       1,
       1,
       1,
       1,
       3,
       3,
       "...\n"
       ".┘.\n"
       "...\n"},
      {"two by two: corners only",
       "",
       {},
       0,
       0,
       2,
       2,
       3,
       3,
       "┌┐.\n"
       "└┘.\n"
       "...\n"},
      {"a long title is cut before the corner",
       "tomekit",
       {},
       0,
       0,
       3,
       10,
       12,
       3,
       "┌─ tome… ┐..\n"
       "│        │..\n"
       "└────────┘..\n"},
      {"title in a wide box",
       "book",
       {},
       0,
       0,
       3,
       30,
       30,
       3,
       "┌─ book ─────────────────────┐\n"
       "│                            │\n"
       "└────────────────────────────┘\n"},
      {"key hints on the bottom row",
       "",
       {"(esc) close", "(n)ew"},
       0,
       0,
       5,
       24,
       24,
       5,
       "┌──────────────────────┐\n"
       "│                      │\n"
       "│                      │\n"
       "│                      │\n"
       "└─ (esc) close (n)ew ──┘\n"},
      // Wide characters take two cells: the closing blank and the edge follow the second one.
      {"CJK title",
       "日本語",
       {},
       0,
       0,
       3,
       12,
       12,
       3,
       "┌─ 日本語 ─┐\n"
       "│          │\n"
       "└──────────┘\n"},
      {"combining accent joins its letter",
       "Cafe\u0301",
       {},
       0,
       0,
       3,
       10,
       10,
       3,
       "┌─ Cafe\u0301 ─┐\n"
       "│        │\n"
       "└────────┘\n"},
      // The escape character shows as its picture and never reaches the terminal.
      {"title with an escape sequence",
       "\x1b[2J\tx",
       {},
       0,
       0,
       3,
       12,
       12,
       3,
       "┌─ \u241b[2J\u2409x ─┐\n"
       "│          │\n"
       "└──────────┘\n"},
      {"invalid UTF-8 in the title",
       "a\xff"
       "b",
       {},
       0,
       0,
       3,
       8,
       8,
       3,
       "┌─ a\uFFFDb ┐\n"
       "│      │\n"
       "└──────┘\n"},
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.name);
    term::MemorySurface screen(c.screenW, c.screenH);
    // Dots tell untouched cells from the blanks that the fill and the padded texts write.
    testing::Fill(screen, U'.');
    auto box = NewBox(c.title, c.menuItems, {}, term::Style{}, false);
    box->SetSize(c.x, c.y, c.h, c.w);
    DrawOn(screen, *box);
    EXPECT_EQ(screen.ToString(), c.want);
  }
}

// The loop adds the 31 control characters from 0x01 to 0x1f; NUL is left out. With DEL, the C1
// character and the leading x the title has 34 characters, and a box of 40 columns gives it 40 - 5
// = 35 cells. The hint carries an escape sequence too, so the bottom edge is covered as well.
TEST(BoxTest, NoCellHoldsAControlCharacter) {
  term::MemorySurface screen(40, 3);
  std::string title = "x";
  for (char c = 1; c < 0x20; ++c) title += c;
  title += "\x7f\xc2\x9b";  // DEL and the C1 control sequence introducer
  auto box = NewBox(title, {"\x1b]0;pwned\x07"}, {}, term::Style{}, false);
  box->SetSize(0, 0, 3, 40);
  DrawOn(screen, *box);
  for (std::int64_t y = 0; y < 3; ++y) {
    for (std::int64_t x = 0; x < 40; ++x) {
      const char32_t ch = screen.At(x, y).ch;
      // Covers the C0 range, DEL and the C1 range, which ends at 0x9f.
      EXPECT_FALSE(ch < 0x20 || (ch >= 0x7f && ch < 0xa0)) << x << "," << y;
    }
  }
  // The controls must appear as their pictures, 0x01 as U+2401 and so on, rather than be dropped.
  EXPECT_TRUE(screen.Row(0).starts_with("┌─ x\u2401\u2402")) << screen.Row(0);
}

// A box never sized has a rectangle of no cell: it draws nothing, its title, hints and children
// neither (they drew over the origin while each widget cut its own texts).
TEST(BoxTest, NeverSizedDrawsNothing) {
  term::MemorySurface screen(8, 2);
  testing::Fill(screen, U'.');
  auto child = std::make_shared<Probe>(U'*');
  auto box = NewBox("abcd", {"xy"}, {{Offsets{}, child}}, term::Style{}, false);
  // Box::Draw has no early return for an empty rectangle and still sets its four corners, so this
  // relies on those writes being clipped away.
  DrawOn(screen, *box);
  EXPECT_EQ(screen.ToString(),
            "........\n"
            "........\n");
}

// Later writes replace earlier ones, so the title and hints must follow the edges they interrupt,
// and children must follow the fill. Swapping the two fill loops would leave the same picture but
// fail here.
TEST(BoxTest, CellsAreSetInOrder) {
  RecordingSurface screen(10, 10);
  auto child = std::make_shared<Probe>(U'*');
  auto box = NewBox("t", {"k"}, {{Offsets{.Top = 1, .Left = 1}, child}}, term::Style{}, false);
  // Six columns are the least that show any text: 6 - 5 = 1 cell, in column 3 between blanks in
  // columns 2 and 4.
  box->SetSize(0, 0, 4, 6);
  DrawOn(screen, *box);
  const std::vector<std::string> want = {
      // fill, column by column, each from top to bottom
      "1,1= ", "1,2= ", "2,1= ", "2,2= ", "3,1= ", "3,2= ", "4,1= ", "4,2= ",
      // top and bottom edges
      "1,0=─", "1,3=─", "2,0=─", "2,3=─", "3,0=─", "3,3=─", "4,0=─", "4,3=─",
      // left and right edges
      "0,1=│", "5,1=│", "0,2=│", "5,2=│",
      // corners
      "0,0=┌", "5,0=┐", "0,3=└", "5,3=┘",
      // title, key hints, child
      "2,0= ", "3,0=t", "4,0= ", "2,3= ", "3,3=k", "4,3= ", "1,1=*"};
  EXPECT_EQ(screen.log, want);
}

// All four corners fall on one cell and the bottom right one stays. Neither fill nor edges appear
// in the log, since a side of one cell has no inside.
TEST(BoxTest, OneColumnBoxCornersInOrder) {
  RecordingSurface screen(5, 5);
  auto box = NewBox("", {}, {}, term::Style{}, false);
  box->SetSize(0, 0, 1, 1);
  DrawOn(screen, *box);
  EXPECT_EQ(screen.log, (std::vector<std::string>{"0,0=┌", "0,0=┐", "0,0=└", "0,0=┘"}));
}

// Transparency skips the fill alone; edges and corners are still drawn over the x cells.
TEST(BoxTest, TransparentLeavesTheInside) {
  term::MemorySurface screen(5, 4);
  testing::Fill(screen, U'x');
  auto box = NewBox("", {}, {}, term::Style{}, false);
  box->SetTransparent(true);
  box->SetSize(0, 0, 4, 5);
  DrawOn(screen, *box);
  EXPECT_EQ(screen.ToString(),
            "┌───┐\n"
            "│xxx│\n"
            "│xxx│\n"
            "└───┘\n");
}

TEST(BoxTest, InvisibleDrawsNothingNotEvenChildren) {
  term::MemorySurface screen(5, 4);
  testing::Fill(screen, U'.');
  auto child = std::make_shared<Probe>();
  auto box = NewBox("t", {"k"}, {{Offsets{.Top = 1, .Left = 1}, child}}, term::Style{}, false);
  box->SetSize(0, 0, 4, 5);
  box->SetVisible(false);
  EXPECT_FALSE(box->Visible());
  DrawOn(screen, *box);
  // The count shows that the child was not even asked to draw, which the picture alone could not
  // prove.
  EXPECT_EQ(child->draws, 0);
  EXPECT_EQ(screen.ToString(), ".....\n.....\n.....\n.....\n");
}

// Left and Top move the child without shrinking it; its size is the box's less Bottom and Right.
// Here x is 26 + 2 = 28 and the width stays 54, so the child reaches two columns past the box. A
// child that must stay inside the frame needs Right and Bottom to make up for Left and Top.
TEST(BoxTest, ChildrenGetTheMarginRule) {
  auto child = std::make_shared<Probe>();
  auto box = NewBox("", {}, {{Offsets{.Top = 1, .Bottom = 0, .Left = 2, .Right = 0}, child}},
                    term::Style{}, false);
  box->SetSize(26, 0, 24, 54);
  EXPECT_EQ(child->rect, (Probe::Rect{28, 1, 24, 54}));
  EXPECT_EQ((Probe::Rect{box->X(), box->Y(), box->H(), box->W()}), (Probe::Rect{26, 0, 24, 54}));
}

TEST(BoxTest, StyleCascadesOnlyWhenAsked) {
  for (const bool cascade : {false, true}) {
    SCOPED_TRACE(cascade);
    auto child = std::make_shared<Probe>();
    child->SetStyle(StyleInactive);
    auto box = NewBox("t", {"k"}, {{Offsets{.Top = 1, .Left = 1}, child}}, StyleInactive, cascade);
    box->SetSize(0, 0, 3, 6);

    // The padded texts start with the zero style, not the box's.
    term::MemorySurface before(6, 3);
    // The constructor sets the box's own style directly, so the title and hints keep theirs until
    // SetStyle passes one on.
    DrawOn(before, *box);
    EXPECT_EQ(before.At(0, 0).style, StyleInactive);
    EXPECT_EQ(before.At(3, 0).style, term::Style{});
    EXPECT_EQ(before.At(3, 2).style, term::Style{});

    box->SetStyle(StyleActive);
    EXPECT_EQ(box->Style(), StyleActive);
    term::MemorySurface screen(6, 3);
    DrawOn(screen, *box);
    EXPECT_EQ(screen.At(0, 0).style, StyleActive);  // frame
    EXPECT_EQ(screen.At(2, 1).style, StyleActive);  // fill
    EXPECT_EQ(screen.At(3, 0).style, StyleActive);  // title
    EXPECT_EQ(screen.At(3, 2).style, StyleActive);  // key hints
    // The child began inactive, so an unchanged style means that the box did not pass its own on.
    EXPECT_EQ(child->style, cascade ? StyleActive : StyleInactive);
  }
}

// The loops must be clipped to the canvas, or the fill alone would try about 2^80 cells. The right
// and bottom edges lie far off the screen, so one corner shows.
TEST(BoxTest, HugeRectangleCostsOnlyTheScreen) {
  term::MemorySurface screen(4, 3);
  auto box = NewBox("", {}, {}, term::Style{}, false);
  box->SetSize(0, 0, std::int64_t{1} << 40, std::int64_t{1} << 40);
  DrawOn(screen, *box);
  EXPECT_EQ(screen.ToString(),
            "┌───\n"
            "│   \n"
            "│   \n");
}

struct PaddedCase {
  const char* name;
  std::string text;
  // The text's cells plus two, even for an empty text, which draws nothing.
  std::int64_t wantW;
  std::string want;  // row 0 of a 10-column screen filled with dots, the text at (1, 0)
};

TEST(PaddedTextTest, DrawsTextBetweenTwoBlanks) {
  const std::vector<PaddedCase> cases = {
      {"ascii", "ab", 4, ". ab .....\n"},
      {"empty draws nothing", "", 2, "..........\n"},
      {"multi-byte", "é€", 4, ". é€ .....\n"},
      {"wide", "日本", 6, ". 日本 ...\n"},
      {"combining", "e\u0301", 3, ". e\u0301 ......\n"},
      {"tab", "a\tb", 5, ". a\u2409b ....\n"},
  };
  for (const PaddedCase& c : cases) {
    SCOPED_TRACE(c.name);
    term::MemorySurface screen(10, 1);
    testing::Fill(screen, U'.');
    auto text = NewPaddedText(c.text);
    // The height 7 and width 99 are ignored: the text sets its own size.
    text->SetSize(1, 0, 7, 99);
    EXPECT_EQ(text->H(), 1);
    EXPECT_EQ(text->W(), c.wantW);
    DrawOn(screen, *text);
    EXPECT_EQ(screen.ToString(), c.want);
  }
}

// The hints of the title list at 80x24 (26 columns) and narrower: import and quit stay in view,
// the others give way in their priority.
TEST(BoxTest, HintsFitNarrowBoxes) {
  const std::vector<Hint> hints = {
      {"˄˅ select", "˄˅", 1},   {"⏎ edit", "⏎", 1}, {"(n)ew", "(n)", 2},
      {"(i)mport", "(i)mp", 0}, {"(q)uit", "", 0},  {"(/)find", "(/)", 3},
      {"(?)help", "(?)", 0},
  };
  struct FitCase {
    std::int64_t boxWidth;
    std::string want;
  };
  // The hint line has boxWidth - 5 cells. All hints in full take 54, so 59 is the narrowest box
  // that holds them. At 58, shortening the minor (/)find is enough. At 40 there are 35 cells:
  // dropping (/)find still leaves 46, so hints are shortened from the least important until 32
  // remain, and then (n)ew alone can grow back, to 34. At 20, after the drops, (i)mp (q)uit takes
  // 12 of 15 cells and (i)mport fits again exactly.
  const std::vector<FitCase> cases = {
      {200, "˄˅ select ⏎ edit (n)ew (i)mport (q)uit (/)find (?)help"},
      {59, "˄˅ select ⏎ edit (n)ew (i)mport (q)uit (/)find (?)help"},
      {58, "˄˅ select ⏎ edit (n)ew (i)mport (q)uit (/) (?)help"},
      {40, "˄˅ ⏎ (n)ew (i)mport (q)uit (/) (?)"},
      {26, "˄˅ ⏎ (i)mp (q)uit (?)"},
      {20, "(i)mport (q)uit"},
      {12, "(i)mp"},
      {5, ""},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.boxWidth);
    auto box = NewBox("tomekit", {}, {}, term::Style{}, false);
    // The box has no width yet, so this first fit is provisional; SetSize fits again from the full
    // list it kept.
    box->SetHints(hints);
    box->SetSize(0, 0, 3, c.boxWidth);
    EXPECT_EQ(box->HintLine(), c.want);
    // The floor of zero is for boxes under five columns, where the room would be negative but an
    // empty line still has width 0.
    EXPECT_LE(term::DisplayWidth(box->HintLine()), std::max<std::int64_t>(c.boxWidth - 5, 0));
  }
  // Without short forms and priorities the later hints give way first, as they are listed.
  EXPECT_EQ(FitHints({{"aaa", ""}, {"bbb", ""}, {"ccc", ""}}, 8), "aaa bbb");
  // A hint that does not fit at all is left out rather than drawn over the corner.
  auto box = NewBox("", {"(esc) close the popup"}, {}, term::Style{}, false);
  // The room is 12 - 5 = 7 cells and the hint needs 21 with no short form, so the line becomes
  // empty and the edge stays whole.
  box->SetSize(0, 0, 3, 12);
  term::MemorySurface screen(12, 3);
  DrawOn(screen, *box);
  EXPECT_EQ(screen.Row(2), "└──────────┘");
}

// Two letters and two blanks fill columns 4 to 7. The blanks carry the style as well, and the cell
// after them is untouched.
TEST(PaddedTextTest, CellsAndStyle) {
  term::MemorySurface screen(10, 10);
  auto text = NewPaddedText("ab");
  text->SetSize(4, 7, 0, 0);
  text->SetStyle(StyleActive);
  DrawOn(screen, *text);
  EXPECT_EQ(screen.At(4, 7).ch, U' ');
  EXPECT_EQ(screen.At(5, 7).ch, U'a');
  EXPECT_EQ(screen.At(6, 7).ch, U'b');
  EXPECT_EQ(screen.At(7, 7).ch, U' ');
  for (std::int64_t x = 4; x <= 7; ++x) EXPECT_EQ(screen.At(x, 7).style, StyleActive);
  EXPECT_EQ(screen.At(8, 7).style, term::Style{});

  // An empty log proves that a hidden text writes nothing, where a picture could not tell blanks
  // written over blanks.
  RecordingSurface log(10, 10);
  text->SetVisible(false);
  DrawOn(log, *text);
  EXPECT_TRUE(log.log.empty());
}

}  // namespace
}  // namespace tomekit::ui
