#include "collection/collection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tomekit::collection {
namespace {

media::Book B(std::int64_t id, std::string title = {}) {
  media::Book b;
  b.ID = id;
  b.Title = title.empty() ? "Book " + std::to_string(id) : title;
  return b;
}

std::vector<std::int64_t> Shown(const Collection& c) {
  std::vector<std::int64_t> ids;
  for (std::size_t i = 0; i < c.ShownCount(); ++i) ids.push_back(c.ShownAt(i).ID);
  return ids;
}

// Every book held is found by its ID and stands in the view where PositionOf says.
void ExpectConsistent(const Collection& c) {
  ASSERT_EQ(c.ShownCount(), c.Size());
  for (std::size_t i = 0; i < c.ShownCount(); ++i) {
    const media::Book& b = c.ShownAt(i);
    ASSERT_EQ(c.Find(b.ID), &b);
    ASSERT_EQ(c.PositionOf(b.ID), i);
  }
}

TEST(Collection, LoadedInAnyOrderShowsByID) {
  Collection c({B(5), B(2), B(9)});
  EXPECT_EQ(Shown(c), (std::vector<std::int64_t>{2, 5, 9}));
  ExpectConsistent(c);
  EXPECT_EQ(c.Find(3), nullptr);
  EXPECT_EQ(c.PositionOf(3), std::nullopt);
}

TEST(Collection, PatchesKeepLookupAndView) {
  Collection c({B(1), B(2), B(3)});
  const auto v0 = c.Version();
  c.Add(B(7, "Seven"));
  EXPECT_EQ(Shown(c), (std::vector<std::int64_t>{1, 2, 3, 7}));
  EXPECT_GT(c.Version(), v0);

  EXPECT_TRUE(c.Update(B(2, "Two")));
  EXPECT_EQ(c.Find(2)->Title, "Two");
  EXPECT_FALSE(c.Update(B(4)));

  EXPECT_TRUE(c.Remove(1));
  EXPECT_FALSE(c.Remove(1));
  EXPECT_EQ(c.Find(1), nullptr);
  EXPECT_EQ(Shown(c), (std::vector<std::int64_t>{2, 3, 7}));
  ExpectConsistent(c);

  // A deleted ID stays out; a later add lands after the rest.
  c.Add(B(8));
  c.AddAll({B(10), B(9)});
  EXPECT_EQ(Shown(c), (std::vector<std::int64_t>{2, 3, 7, 8, 9, 10}));
  ExpectConsistent(c);
}

TEST(Collection, OutOfOrderAddsAndDuplicates) {
  Collection c({B(10), B(20)});
  c.Add(B(15));            // before the last slot: the slots are laid out again
  c.Add(B(20, "Twenty"));  // an ID already held replaces the book
  c.AddAll({B(5), B(30), B(30, "Thirty")});
  EXPECT_EQ(Shown(c), (std::vector<std::int64_t>{5, 10, 15, 20, 30}));
  EXPECT_EQ(c.Find(20)->Title, "Twenty");
  EXPECT_EQ(c.Find(30)->Title, "Thirty");
  EXPECT_EQ(c.Size(), 5U);
  ExpectConsistent(c);
}

// Many adds cross chunk boundaries; many deletes make the collection lay itself out afresh.
TEST(Collection, GrowsAndShrinksAcrossChunks) {
  Collection c;
  for (std::int64_t id = 1; id <= 10000; ++id) c.Add(B(id));
  ExpectConsistent(c);
  for (std::int64_t id = 1; id <= 10000; id += 3) c.Remove(id);
  for (std::int64_t id = 2; id <= 10000; id += 3) c.Remove(id);
  EXPECT_EQ(c.Size(), 3333U);
  ExpectConsistent(c);
  EXPECT_EQ(c.ShownAt(0).ID, 3);
  EXPECT_EQ(c.Find(9999)->Title, "Book 9999");
}

}  // namespace
}  // namespace tomekit::collection
