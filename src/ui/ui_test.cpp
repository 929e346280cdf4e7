/*
 * Checks how a container splits its rectangle and draws its children, using probes that record the
 * rectangle and count the calls they get. The percent and even layouts run from one table;
 * margins, empty containers, a second resize and drawing have tests of their own. The probes are
 * shared with the container, so a test can still read them after handing them over. The last test
 * pins the two focus styles.
 */
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "term/memory_screen.h"
#include "ui/test_support.h"

namespace tomekit::ui {
namespace {

using testing::Probe;
using Rect = Probe::Rect;

// One row of the layout table. The weights also set the number of children, and the rectangles
// read x, y, h, w, height before width.
struct LayoutCase {
  const char* name;
  std::int64_t method;
  std::vector<std::int64_t> percents;  // one per child
  Rect container;
  std::vector<Rect> want;
};

TEST(ContainerTest, Layouts) {
  const std::vector<LayoutCase> cases = {
      {"percent 1/2 over 80",
       LayoutHorizontalPercent,
       {1, 2},
       {0, 0, 24, 80},
       {{0, 0, 24, 26}, {26, 0, 24, 54}}},
      {"percent 1/2 over 100",
       LayoutHorizontalPercent,
       {1, 2},
       {0, 0, 24, 100},
       {{0, 0, 24, 33}, {33, 0, 24, 67}}},
      {"percent 1/2 over 81",
       LayoutHorizontalPercent,
       {1, 2},
       {0, 0, 24, 81},
       {{0, 0, 24, 27}, {27, 0, 24, 54}}},
      // 7/10 * 90 is 62.99999999999999 in double precision.
      {"percent 7/3 over 90",
       LayoutHorizontalPercent,
       {7, 3},
       {0, 0, 10, 90},
       {{0, 0, 10, 62}, {62, 0, 10, 28}}},
      // 49 * (1/49) is 0.9999999999999999.
      {"percent 1/48 over 49",
       LayoutHorizontalPercent,
       {1, 48},
       {0, 0, 10, 49},
       {{0, 0, 10, 0}, {0, 0, 10, 49}}},
      {"percent single child takes all",
       LayoutHorizontalPercent,
       {5},
       {3, 4, 10, 17},
       {{3, 4, 10, 17}}},
      {"percent zero weight counts one in the total",
       LayoutHorizontalPercent,
       {0, 1, 1},
       {0, 0, 5, 30},
       {{0, 0, 5, 0}, {0, 0, 5, 10}, {10, 0, 5, 20}}},
      {"percent offset container",
       LayoutHorizontalPercent,
       {1, 1},
       {5, 2, 7, 11},
       {{5, 2, 7, 5}, {10, 2, 7, 6}}},
      {"vertical percent 7/3 over 90",
       LayoutVerticalPercent,
       {7, 3},
       {1, 2, 90, 40},
       {{1, 2, 62, 40}, {1, 64, 28, 40}}},
      {"even three over 80",
       LayoutHorizontalEven,
       {0, 0, 0},
       {0, 0, 24, 80},
       {{0, 0, 24, 27}, {27, 0, 24, 27}, {54, 0, 24, 26}}},
      {"even three over 2",
       LayoutHorizontalEven,
       {0, 0, 0},
       {4, 1, 3, 2},
       {{4, 1, 3, 1}, {5, 1, 3, 1}, {6, 1, 3, 0}}},
      {"even single child takes all", LayoutHorizontalEven, {0}, {3, 4, 10, 17}, {{3, 4, 10, 17}}},
      {"vertical even three over 11",
       LayoutVerticalEven,
       {0, 0, 0},
       {2, 1, 11, 9},
       {{2, 1, 4, 9}, {2, 5, 4, 9}, {2, 9, 3, 9}}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::shared_ptr<Probe>> probes;
    Contents contents;
    for (const std::int64_t p : c.percents) {
      probes.push_back(std::make_shared<Probe>());
      // Each child carries margins, yet no expected rectangle in the table shows them: the even
      // and percent layouts must ignore margins.
      contents.push_back(
          {Offsets{.Top = 1, .Bottom = 2, .Left = 3, .Right = 4, .Percent = p}, probes.back()});
    }
    auto container = NewContainer(std::move(contents), c.method);
    container->SetSize(c.container.x, c.container.y, c.container.h, c.container.w);
    // Stops the test here when a case lists the wrong number of rectangles, before the loop could
    // index past the end of want.
    ASSERT_EQ(probes.size(), c.want.size());
    for (std::size_t i = 0; i < probes.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(probes[i]->rect, c.want[i]);
      // A layout that placed a child twice could still end with the right rectangle; the count
      // catches that.
      EXPECT_EQ(probes[i]->sizes, 1);
    }
  }
}

TEST(ContainerTest, UnmanagedAppliesMarginsAndUnknownMethodsAreUnmanaged) {
  // 5 and -1 name no layout method and must fall to the default branch. They are spelled as
  // std::int64_t because the elements of a braced list in a range-for must share one type.
  for (const std::int64_t method : {LayoutUnmanaged, std::int64_t{5}, std::int64_t{-1}}) {
    SCOPED_TRACE(method);
    auto plain = std::make_shared<Probe>();
    auto margins = std::make_shared<Probe>();
    auto container = NewContainer(
        {{Offsets{}, plain},
         {Offsets{.Top = 1, .Bottom = 2, .Left = 3, .Right = 4, .Percent = 50}, margins}},
        method);
    container->SetSize(10, 20, 30, 40);
    EXPECT_EQ(plain->rect, (Rect{10, 20, 30, 40}));
    // 10 + 3, 20 + 1, 30 - 2 and 40 - 4: Bottom and Right come straight off the height and width,
    // whatever Top and Left are, and the weight of 50 plays no part.
    EXPECT_EQ(margins->rect, (Rect{13, 21, 28, 36}));
  }
}

TEST(ContainerTest, EmptyContainerRecordsItsRectangle) {
  // Runs through all five layout methods, since the even ones would divide by zero if SetSize did
  // not return early for no children.
  for (std::int64_t method = 0; method <= 4; ++method) {
    auto container = NewContainer({}, method);
    container->SetSize(1, 2, 3, 4);
    EXPECT_EQ((Rect{container->X(), container->Y(), container->H(), container->W()}),
              (Rect{1, 2, 3, 4}));
  }
}

TEST(ContainerTest, ResizeRecomputesFromScratch) {
  auto a = std::make_shared<Probe>();
  auto b = std::make_shared<Probe>();
  auto c = std::make_shared<Probe>();
  auto container = NewContainer({{{}, a}, {{}, b}, {{}, c}}, LayoutHorizontalEven);
  container->SetSize(0, 0, 24, 80);
  // Now there are fewer cells than children: 2 over three is base 0 and extra 2, so the sizes are
  // 1, 1, 0. Any carry left from the first layout would shift these starts.
  container->SetSize(0, 0, 10, 2);
  EXPECT_EQ(a->rect, (Rect{0, 0, 10, 1}));
  EXPECT_EQ(b->rect, (Rect{1, 0, 10, 1}));
  EXPECT_EQ(c->rect, (Rect{2, 0, 10, 0}));
}

TEST(ContainerTest, DrawsChildrenInOrderOnlyWhenVisible) {
  auto first = std::make_shared<Probe>(U'a');
  auto second = std::make_shared<Probe>(U'b');
  auto container = NewContainer({{{}, first}, {{}, second}}, LayoutUnmanaged);
  // Both children get the same single cell in column 1, so the picture tells which was drawn last.
  container->SetSize(1, 0, 1, 1);
  term::MemorySurface screen(3, 1);
  DrawOn(screen, *container);
  EXPECT_EQ(screen.ToString(), " b \n");  // the later child over the earlier one
  EXPECT_TRUE(container->Visible());

  container->SetVisible(false);
  EXPECT_FALSE(container->Visible());
  DrawOn(screen, *container);
  // Still 1 from the first DrawOn: hiding the container keeps the call from reaching the children,
  // whose own visible flags stay true.
  EXPECT_EQ(first->draws, 1);
  EXPECT_EQ(second->draws, 1);
}

TEST(StylesTest, ActiveAndInactive) {
  EXPECT_EQ(StyleActive, (term::Style{term::Color::White, term::Color::Black, term::AttrNone}));
  EXPECT_EQ(StyleInactive, (term::Style{term::Color::Gray, term::Color::Black, term::AttrNone}));
  // The numeric values are pinned too, because the comparisons above would still hold if the
  // colours were renumbered.
  EXPECT_EQ(static_cast<int>(StyleActive.fg), 15);
  EXPECT_EQ(static_cast<int>(StyleInactive.fg), 8);
  EXPECT_EQ(static_cast<int>(StyleInactive.bg), 0);
}

}  // namespace
}  // namespace tomekit::ui
