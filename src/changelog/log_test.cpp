#include "changelog/log.h"

#include <gtest/gtest.h>

#include "media/test_book.h"

namespace tomekit::changelog {
namespace {

TEST(LogIds, RunsRoundTrip) {
  struct Case {
    std::vector<std::int64_t> ids;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{7}, "7"},
      {{5, 6, 7, 8}, "5-8"},
      {{5, 6, 7, 9}, "5-7,9"},
      {{1, 3, 5, 7, 8}, "1-7/2,8"},
      {{2, 10}, "2,10"},
      {{1, 2, 4, 6, 8}, "1-2,4-8/2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatIds(c.ids), c.text);
    const auto back = ParseIds(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, c.ids) << c.text;
  }
  for (const std::string_view bad : {"x", "5-3", "4,2", "1-9/0", "-3", "1,,2"}) {
    EXPECT_FALSE(ParseIds(bad)) << bad;
  }
}

TEST(LogBook, EncodeDecodeKeepsEveryField) {
  media::Book b = media::test_support::FullBook();
  b.Description = "two\nlines\twith a tab and a \\ backslash\r\n";
  b.Owned = false;
  const std::string text = EncodeBook(b);
  const auto back = DecodeBook(text);
  ASSERT_TRUE(back) << back.error().Message();
  media::Book expected = b;
  expected.ID = 0;
  EXPECT_EQ(*back, expected);
  // A field a later version writes is passed over.
  const auto later = DecodeBook("title\tDune\nshelf-colour\tred\n");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->Title, "Dune");
  EXPECT_FALSE(DecodeBook("title Dune\n"));
  EXPECT_FALSE(DecodeBook("rating\t7\n"));
}

TEST(LogCursorTest, GapsAreAwaitedUntilFilledOrOld) {
  LogCursor c(10);
  const std::vector<std::int64_t> first{11, 14};
  c.Saw(first, 0);
  EXPECT_EQ(c.Last(), 14);
  EXPECT_EQ(c.Holes(), (std::vector<std::int64_t>{12, 13}));
  const std::vector<std::int64_t> late{13};
  c.Saw(late, 1);
  EXPECT_EQ(c.Holes(), (std::vector<std::int64_t>{12}));
  c.Saw({}, LogCursor::kHoleSeconds + 1);
  EXPECT_TRUE(c.Holes().empty());
  // A server numbering in steps of two leaves no holes between its own IDs.
  LogCursor two(11, 2);
  const std::vector<std::int64_t> odd{13, 17};
  two.Saw(odd, 0);
  EXPECT_EQ(two.Holes(), (std::vector<std::int64_t>{15}));
  // A jump keeps only the newest holes.
  LogCursor jump(0);
  const std::vector<std::int64_t> far{1'000'000};
  jump.Saw(far, 0);
  EXPECT_EQ(jump.Holes().size(), LogCursor::kMaxHoles);
  EXPECT_EQ(jump.Holes().back(), 999'999);
}

}  // namespace
}  // namespace tomekit::changelog
