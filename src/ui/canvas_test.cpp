/*
 * Checks that drawing through a canvas changes only the cells of its rectangle, first with plain
 * texts and the cursor, then with whole widgets. Most checks fill a small in-memory surface with
 * dots, draw past the edges and compare the complete picture, so a stray cell fails a test just as
 * a missing one does. The cursor test compares a log of calls instead, and the overflow test looks
 * at the rectangles themselves.
 */
#include "ui/canvas.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "term/memory_screen.h"
#include "term/text.h"
#include "ui/box.h"
#include "ui/cells.h"
#include "ui/test_support.h"

namespace tomekit::ui {
namespace {

struct ClipCase {
  const char* name;
  std::vector<Rect> nested;  // each a sub-canvas of the one before, from the whole surface
  std::int64_t x, y;
  std::string text;
  std::string want;  // an 8x4 surface filled with dots
};

// A text drawn across every edge of a canvas keeps only its cells inside; a wide character cut by
// an edge leaves a blank on its half inside.
TEST(CanvasTest, ClipsToItsRectangle) {
  const Rect inner{2, 1, 2, 4};  // columns 2..5, rows 1..2
  // In the nested case the second rectangle spans columns 4..7 and rows 0..2, which leaves columns
  // 4..5 and rows 1..2 of inner. The text starts at column 0, so only its letters for columns 4
  // and 5, e and f, remain. In the last case the rectangle starts at -3 and is 100 wide, and is
  // cut to the surface's columns 0..7.
  const std::vector<ClipCase> cases = {
      {"inside",
       {inner},
       2,
       1,
       "abcd",
       "........\n"
       "..abcd..\n"
       "........\n"
       "........\n"},
      {"across the left edge",
       {inner},
       0,
       1,
       "abcd",
       "........\n"
       "..cd....\n"
       "........\n"
       "........\n"},
      {"across the right edge",
       {inner},
       4,
       2,
       "abcd",
       "........\n"
       "........\n"
       "....ab..\n"
       "........\n"},
      {"on the row above",
       {inner},
       2,
       0,
       "abcd",
       "........\n"
       "........\n"
       "........\n"
       "........\n"},
      {"on the row below",
       {inner},
       2,
       3,
       "abcd",
       "........\n"
       "........\n"
       "........\n"
       "........\n"},
      {"across both side edges",
       {inner},
       0,
       2,
       "abcdefgh",
       "........\n"
       "........\n"
       "..cdef..\n"
       "........\n"},
      {"a sub-canvas of a sub-canvas is cut to both",
       {inner, Rect{4, 0, 3, 4}},
       0,
       1,
       "abcdefgh",
       "........\n"
       "....ef..\n"
       "........\n"
       "........\n"},
      {"a sub-canvas outside its parent holds nothing",
       {inner, Rect{6, 1, 2, 2}},
       6,
       1,
       "ab",
       "........\n"
       "........\n"
       "........\n"
       "........\n"},
      {"a wide character on the right edge leaves a blank",
       {inner},
       3,
       1,
       "ab日",
       "........\n"
       "...ab ..\n"
       "........\n"
       "........\n"},
      {"a wide character on the left edge leaves a blank",
       {inner},
       1,
       2,
       "日b",
       "........\n"
       "........\n"
       ".. b....\n"
       "........\n"},
      {"the surface's own edge",
       {Rect{-3, -3, 100, 100}},
       5,
       3,
       "abcdef",
       "........\n"
       "........\n"
       "........\n"
       ".....abc\n"},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    term::MemorySurface screen(8, 4);
    // Dots tell an untouched cell from one that was set to a blank, which the wide character cases
    // depend on.
    testing::Fill(screen, U'.');
    Canvas canvas(screen);
    for (const Rect& r : c.nested) {
      // Each step cuts the canvas left by the step before, so the order of nested matters to the
      // intermediate rectangles checked here.
      const Canvas sub = canvas.Sub(r);
      EXPECT_EQ(sub.Clip(), canvas.Clip().Intersect(r));
      canvas = sub;
    }
    // PutText does no clipping of its own: it passes every glyph to SetContent, even at columns
    // left of the canvas.
    internal::PutText(canvas, c.x, c.y, c.text, term::Style{});
    EXPECT_EQ(screen.ToString(), c.want);
  }
}

TEST(CanvasTest, TheCursorShowsOnlyInside) {
  testing::RecordingSurface log(8, 4);
  // The canvas holds columns 2..5 and rows 1..2. Column 1 is just before it and column 6 just
  // after it, while 5,2 is its last cell, so an edge wrong by one would change the log.
  const Canvas canvas = Canvas(log).Sub(Rect{2, 1, 2, 4});
  canvas.ShowCursor(1, 1);
  canvas.ShowCursor(6, 1);
  canvas.ShowCursor(5, 2);
  EXPECT_EQ(log.log, (std::vector<std::string>{"cursor 5,2"}));
}

TEST(CanvasTest, HugeRectanglesDoNotOverflow) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Both ends would pass the largest value and are saturated to it instead. The start cell, kMax -
  // 1, is still below that end and so counts as inside.
  const Rect huge{kMax - 1, kMax - 1, kMax, kMax};
  EXPECT_TRUE(huge.Contains(kMax - 1, kMax - 1));
  EXPECT_FALSE(huge.Contains(0, 0));
  // The left edge is kMax - 1 and the right edge 10, so the intersection comes out empty rather
  // than with a negative width.
  EXPECT_TRUE(huge.Intersect(Rect{0, 0, 10, 10}).Empty());
  term::MemorySurface screen(2, 1);
  const Canvas canvas = Canvas(screen).Sub(Rect{0, 0, kMax, kMax});
  // The surface is 2 wide and 1 high, and Rect takes the height first, hence 1 before 2.
  EXPECT_EQ(canvas.Clip(), (Rect{0, 0, 1, 2}));
}

// A widget that ignores its rectangle and draws over the whole surface.
class Careless final : public Widget {
 public:
  explicit Careless(std::string mark = "#") : mark_(std::move(mark)) {}
  void Draw(const Canvas& canvas) override {
    std::string line;
    for (int i = 0; i < 12; ++i) line += mark_;
    // Twelve one-column marks from column -1 reach column 10, and the rows run from -1 to 9. That
    // overshoots the 10x5 surface below on all four sides.
    for (std::int64_t row = -1; row < 10; ++row) internal::PutText(canvas, -1, row, line, style);
    canvas.ShowCursor(0, 0);
  }
  // The parameters hide the widget's members of the same names, so the members need this->.
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) override {
    this->x = x;
    this->y = y;
    this->h = h;
    this->w = w;
  }

 private:
  std::string mark_;
};

// Whatever a widget draws, only its rectangle changes: inside a box and inside the box's own
// frame, and in a list whose titles are wider than it is.
TEST(CanvasTest, AWidgetCannotDrawOutsideItsRectangle) {
  auto careless = std::make_shared<Careless>();
  auto box = NewBox("t", {}, {{Offsets{.Top = 1, .Bottom = 2, .Left = 2, .Right = 4}, careless}},
                    term::Style{}, false);
  // The box covers columns 1..8 and rows 0..3. In the expected picture its child keeps to columns
  // 3..6 of rows 1 and 2, inside the frame and the blanks beside it.
  box->SetSize(1, 0, 4, 8);
  term::MemorySurface screen(10, 5);
  testing::Fill(screen, U'.');
  DrawOn(screen, *box);
  EXPECT_EQ(screen.ToString(),
            ".┌─ t ──┐.\n"
            ".│ #### │.\n"
            ".│ #### │.\n"
            ".└──────┘.\n"
            "..........\n");
  // The widget asks for the cursor at 0,0, which is left of the box's first column, so the request
  // is dropped.
  EXPECT_FALSE(screen.CursorAt().has_value());

  // Side by side, each keeps to its half.
  auto left = std::make_shared<Careless>("<");
  auto right = std::make_shared<Careless>(">");
  auto halves = NewContainer({{{}, left}, {{}, right}}, LayoutHorizontalEven);
  halves->SetSize(1, 1, 2, 8);
  // The dots are filled in again so that nothing of the box's picture can remain in this one. Both
  // widgets draw over the full width, so without clipping the later one would cover the earlier.
  testing::Fill(screen, U'.');
  DrawOn(screen, *halves);
  EXPECT_EQ(screen.ToString(),
            "..........\n"
            ".<<<<>>>>.\n"
            ".<<<<>>>>.\n"
            "..........\n"
            "..........\n");
}

}  // namespace
}  // namespace tomekit::ui
