#include "collection/duplicates.h"

#include <gtest/gtest.h>

namespace tomekit::collection {
namespace {

media::Book B(std::int64_t id, std::string_view title, std::string_view author,
              std::string_view isbn10 = {}, std::string_view isbn13 = {}) {
  media::Book b;
  b.ID = id;
  b.Title = title;
  b.Authors = {std::string(author)};
  b.ISBN10 = isbn10;
  b.ISBN13 = isbn13;
  return b;
}

TEST(FoldForComparing, CaseAccentsAndBlanksAside) {
  const struct {
    std::string_view a, b;
  } same[] = {
      {"Émile", "emile"},
      {"STRASSE", "straße"},
      {"E\u0301mile", "\u00c9mile"},  // decomposed and composed
      {"Der  Zauberberg", "der zauberberg"},
      {"ﬁsh", "fish"},                             // a compatibility ligature
      {"Søren Kierkegaard", "soren kierkegaard"},  // letters without an accent to strip
      {"Łódź", "LODZ"},
      {"Æsop", "aesop"},
  };
  for (const auto& c : same) EXPECT_EQ(FoldForComparing(c.a), FoldForComparing(c.b)) << c.a;
  EXPECT_NE(FoldForComparing("Emma"), FoldForComparing("Emmy"));
  // A byte that is not UTF-8 folds as U+FFFD.
  EXPECT_EQ(FoldForComparing("A\xff B"), "a\uFFFDb");
}

TEST(HeldAlready, ByISBNOrElseByTitleAndFirstAuthor) {
  Collection c({B(1, "Dune", "Frank Herbert", "0441172717"),
                B(2, "Emma", "Jane Austen", "", "978-0-14-143958-7"),
                B(3, "Ulysses", "James Joyce"), B(4, "Lost", "Nobody", "", "")});
  c.SetFilter("dune");  // a book the filter hides is held all the same
  const struct {
    media::Book book;
    bool duplicate;
  } cases[] = {
      {B(0, "Another title", "x", "0-441-17271-7"), true},        // ISBN-10 with hyphens
      {B(0, "Emma", "Jane Austen", "", "9780141439587"), true},   // ISBN-13 cleaned
      {B(0, "Emma", "Jane Austen", "", "9780000000002"), false},  // another ISBN: another edition
      {B(0, "Emma", "Jane Austen", "0141439580"), true},          // the ISBN-10 of a held ISBN-13
      {B(0, "ulysses ", "JAMES  JOYCE"), true},                   // no ISBN: title and author
      {B(0, "Ulysses", "Someone Else"), false},
      {B(0, "Dune", "Frank Herbert"), true},  // no ISBN, matches a book that has one
      {B(0, "Dune", "Frank Herbert"), true},  // the same book twice in the file: both held
      {B(0, "Lost", ""), false},              // an author of its own: none is not "Nobody"
  };
  std::vector<media::Book> books;
  for (const auto& k : cases) books.push_back(k.book);
  const std::vector<bool> held = HeldAlready(c, books);
  ASSERT_EQ(held.size(), books.size());
  for (std::size_t i = 0; i < books.size(); ++i)
    EXPECT_EQ(held[i], cases[i].duplicate) << i << " " << books[i].Title;
  EXPECT_TRUE(HeldAlready(c, {}).empty());
  EXPECT_EQ(HeldAlready(Collection(), books), std::vector<bool>(books.size(), false));
}

// The index is made a slice at a time: the ISBNs first, the titles only once a book without an
// ISBN asks, and not before every ISBN is in.
TEST(HeldIndex, SlicesISBNsFirstAndTitlesOnlyWhenAsked) {
  std::vector<media::Book> held;
  held.reserve(10);
  for (int i = 0; i < 10; ++i) {
    held.push_back(B(i + 1, "Title " + std::to_string(i), "Author", "",
                     i % 2 == 0 ? std::to_string(9780000000000LL + i) : ""));
  }
  const Collection c(std::move(held));
  HeldIndex index(c);
  const media::Book byISBN = B(0, "x", "y", "", "978-0-00-000000-4");
  const media::Book byTitle = B(0, "title 3", "AUTHOR");
  EXPECT_FALSE(index.Ready(byISBN));
  EXPECT_FALSE(index.Ready(byTitle));
  int slices = 0;
  while (index.Step(3)) ++slices;
  EXPECT_EQ(slices, 7);  // four of the ISBNs, then four of the titles, the last of each ending
  EXPECT_TRUE(index.Ready(byTitle));
  EXPECT_TRUE(index.Holds(byISBN));
  EXPECT_TRUE(index.Holds(byTitle));
  EXPECT_FALSE(index.Holds(B(0, "Title 3", "Someone")));
  // Which book it is, for an import that updates it.
  EXPECT_EQ(index.HeldID(byISBN), 5);
  EXPECT_EQ(index.HeldID(byTitle), 4);
  EXPECT_EQ(index.HeldID(B(0, "Title 3", "Someone")), 0);

  HeldIndex isbnsOnly(c);
  while (isbnsOnly.Step(3)) {
  }
  EXPECT_TRUE(isbnsOnly.Ready(byISBN));
  EXPECT_EQ(isbnsOnly.Indexed(), 10U);
  EXPECT_FALSE(isbnsOnly.IndexingTitles());
  EXPECT_FALSE(isbnsOnly.Ready(byTitle));  // asks for the titles
  EXPECT_TRUE(isbnsOnly.IndexingTitles());
  EXPECT_TRUE(isbnsOnly.Step(5));
  EXPECT_FALSE(isbnsOnly.Step(5));
  EXPECT_TRUE(isbnsOnly.Holds(byTitle));
}

// Enough books for the index to grow past the room it makes at the start (two ISBNs a book, one
// key each) and to put its keys in many groups, in slices of every size: each book is found by
// either ISBN and by its title, and none that is not held is.
TEST(HeldIndex, ManyBooksEveryKeyFound) {
  constexpr int kBooks = 700;
  std::vector<media::Book> held;
  held.reserve(kBooks);
  const auto isbn10 = [](int i) {
    // Distinct ISBN-10s whose ISBN-13s are not among the held ISBN-13s (prefix 979).
    std::string digits = std::to_string(100000000 + i);
    int sum = 0;
    for (std::size_t k = 0; k < 9; ++k) sum += (10 - static_cast<int>(k)) * (digits[k] - '0');
    const int check = (11 - sum % 11) % 11;
    return digits + (check == 10 ? "X" : std::to_string(check));
  };
  for (int i = 0; i < kBooks; ++i) {
    held.push_back(B(i + 1, "Book " + std::to_string(i), "Author " + std::to_string(i % 7),
                     isbn10(i), std::to_string(9790000000000LL + i)));
  }
  const Collection c(std::move(held));
  for (const std::size_t slice : {std::size_t{1}, std::size_t{63}, std::size_t{1000}}) {
    SCOPED_TRACE("slice " + std::to_string(slice));
    HeldIndex index(c);
    const media::Book noISBN = B(0, "book 5", "AUTHOR 5");
    while (!index.Ready(noISBN)) index.Step(slice);
    for (int i = 0; i < kBooks; ++i) {
      EXPECT_TRUE(index.Holds(B(0, "x", "y", isbn10(i)))) << i;
      EXPECT_TRUE(index.Holds(B(0, "x", "y", "", std::to_string(9790000000000LL + i)))) << i;
      EXPECT_TRUE(index.Holds(B(0, "Book " + std::to_string(i), "Author " + std::to_string(i % 7))))
          << i;
    }
    EXPECT_FALSE(index.Holds(B(0, "x", "y", "", std::to_string(9790000000000LL + kBooks))));
    EXPECT_FALSE(index.Holds(B(0, "Book 1", "Author 2")));
  }
}

}  // namespace
}  // namespace tomekit::collection
