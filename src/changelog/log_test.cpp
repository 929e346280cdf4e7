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

// A run of adds or deletes goes as rows of many books; edits and short runs as a row an item.
TEST(LogRowsTest, RunsGoAsRowsOfManyBooks) {
  std::vector<LogItem> items;
  items.push_back({.op = Op::Edit, .book = 9, .field = "year", .before = "1", .after = "2"});
  // Newest first, as an undo takes an import back: the rows list the books ascending.
  const std::size_t deletes = kRunBooks + 5;
  for (std::size_t i = deletes; i > 0; --i) {
    media::Book b;
    b.Title = "Book " + std::to_string(i) + "\nwith a line";
    items.push_back(
        {.op = Op::Delete, .book = static_cast<std::int64_t>(i), .before = EncodeBook(b)});
  }
  for (std::int64_t id = 5000; id < 5000 + static_cast<std::int64_t>(kRunFrom) - 1; ++id) {
    items.push_back({.op = Op::Add, .book = id, .after = "title\tx\n"});
  }
  items.push_back({.op = Op::Edit, .book = 9, .field = "year", .before = "2", .after = "3"});
  for (std::int64_t id = 6000; id < 6000 + static_cast<std::int64_t>(kRunFrom); ++id) {
    items.push_back({.op = Op::Add, .book = id, .after = "title\tx\n"});
  }

  const std::vector<LogRow> rows = LogRows(items);
  ASSERT_EQ(rows.size(), 1 + 2 + (kRunFrom - 1) + 1 + 1);
  EXPECT_EQ(rows[0].op, Op::Edit);
  EXPECT_EQ(rows[0].before, "1");
  EXPECT_TRUE(rows[0].books.empty());
  // The first delete row holds the newest kRunBooks books, the second the rest.
  std::vector<std::int64_t> deleted;
  for (const std::size_t r : {std::size_t{2}, std::size_t{1}}) {
    ASSERT_EQ(rows[r].op, Op::Delete);
    const auto ids = ParseIds(rows[r].books);
    ASSERT_TRUE(ids);
    EXPECT_EQ(rows[r].book, ids->front());
    ASSERT_TRUE(rows[r].before);
    const std::vector<std::string_view> wholes = SplitBooks(*rows[r].before);
    ASSERT_EQ(wholes.size(), ids->size());
    for (std::size_t k = 0; k < ids->size(); ++k) {
      const auto b = DecodeBook(wholes[k]);
      ASSERT_TRUE(b);
      EXPECT_EQ(b->Title, "Book " + std::to_string((*ids)[k]) + "\nwith a line");
    }
    deleted.insert(deleted.end(), ids->begin(), ids->end());
  }
  EXPECT_EQ(ParseIds(rows[1].books)->size(), kRunBooks);
  ASSERT_EQ(deleted.size(), deletes);
  for (std::size_t i = 0; i < deleted.size(); ++i) EXPECT_EQ(deleted[i], std::int64_t(i) + 1);
  // Too few adds for a run: each its own row with its book; then a run with only its IDs.
  for (std::size_t r = 3; r < 3 + kRunFrom - 1; ++r) {
    EXPECT_EQ(rows[r].op, Op::Add);
    EXPECT_TRUE(rows[r].books.empty());
    EXPECT_EQ(rows[r].after, "title\tx\n");
  }
  EXPECT_EQ(rows[rows.size() - 2].op, Op::Edit);
  EXPECT_EQ(rows.back().op, Op::Add);
  EXPECT_EQ(rows.back().book, 6000);
  EXPECT_EQ(rows.back().books, "6000-" + std::to_string(6000 + kRunFrom - 1));
  EXPECT_FALSE(rows.back().after);
  EXPECT_TRUE(SplitBooks("").empty());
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
