// A filter's tests pushed to the store (cli::PushDown, MySQL::GetBooksWhere) against the private
// MariaDB server: over the books the store sends, the filter finds what it finds over all of them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "cli/pushdown.h"
#include "collection/match.h"
#include "database/mysql.h"
#include "media/book.h"
#include "test_db.h"

namespace tomekit::database {
namespace {

media::Book B(std::string title, std::vector<std::string> authors, std::string year = {},
              std::vector<std::string> tags = {}) {
  media::Book b;
  b.Title = std::move(title);
  b.Authors = std::move(authors);
  b.Year = std::move(year);
  b.Tags = std::move(tags);
  return b;
}

// The books with folds a server's collation does not make alike (ł, ø, æ, ß, ı), case, LIKE's
// own characters, empty fields, and rows another client wrote (numbers the store reads its own
// way, other character sets and collations).
std::vector<media::Book> Fixture() {
  std::vector<media::Book> out;
  out.push_back(B("Lalka", {"Bolesław Prus"}, "1890", {"Polska", "klasyka"}));
  out.push_back(B("Kongens fald", {"Johannes V. Jensen"}, "1901", {"dansk"}));
  out.back().Publisher = "Gyldendal Ærø";
  out.push_back(B("Sofies verden", {"Jostein Gaarder"}, "1991"));
  out.back().Series = "Ø";
  out.push_back(B("Die Straße", {"Anna Strasse"}, "c. 1950"));
  out.push_back(B("GUARDS! GUARDS!", {"Terry Pratchett", "Discworld; Team"}, "1989", {"fantasy"}));
  out.back().SortAuthor = "Pratchett, Terry";
  out.back().Pages = 416;
  out.back().Rating = 18;
  out.back().Format = "Paperback";
  out.push_back(B("100% Pure_Stuff", {"O'Brien \\ Co"}, "-300", {"50% off"}));
  out.back().Pages = 90;
  out.push_back(B("", {""}));
  out.push_back(B("Işık", {"Orhan Pamuk"}, "2006"));
  out.back().Language = "Türkçe";
  out.push_back(B("日本の本", {"夏目漱石"}, "1906"));
  out.back().Location = "Attic!";
  media::Book lent = B("Lent Out", {"Someone"}, "2001");
  lent.Loans.push_back({.Borrower = "Łucja", .Lent = {2024, 1, 2}, .Due = {}, .Returned = {}});
  out.push_back(lent);
  media::Book back = B("Came Back", {"Someone Else"}, "2002");
  back.Loans.push_back(
      {.Borrower = "Ann", .Lent = {2024, 1, 2}, .Due = {}, .Returned = {2024, 2, 1}});
  back.Readings.push_back({{2023, 1, 1}, {2023, 2, 1}});
  back.ISBN13 = "9780141439518";
  out.push_back(back);
  return out;
}

// For every query: the filter finds the same books over those the store sends as over all of
// them, the books sent are whole, and most queries send fewer than all.
void CheckQueries(MySQL& store, std::span<const char* const> queries) {
  auto all = store.GetAllBooks();
  ASSERT_TRUE(all) << all.error().Message();
  std::size_t narrowed = 0;
  for (const char* q : queries) {
    const collection::Matcher filter(q);
    std::vector<media::Book> expected;
    std::ranges::copy_if(*all, std::back_inserter(expected),
                         [&](const media::Book& b) { return filter.Matches(b); });
    const auto sent = store.GetBooksWhere(cli::PushDown(filter));
    ASSERT_TRUE(sent) << q << ": " << sent.error().Message();
    // The books come whole, with their lists, as a full read has them.
    for (const media::Book& b : *sent) {
      const auto it = std::ranges::find(*all, b.ID, &media::Book::ID);
      ASSERT_NE(it, all->end()) << q;
      EXPECT_EQ(*it, b) << q << ": book " << b.ID;
    }
    std::vector<media::Book> found;
    std::ranges::copy_if(*sent, std::back_inserter(found),
                         [&](const media::Book& b) { return filter.Matches(b); });
    EXPECT_EQ(found, expected) << q;
    narrowed += sent->size() < all->size() ? 1 : 0;
  }
  // The pushdown is no pushdown that sends every book.
  EXPECT_GT(narrowed, queries.size() / 2);
}

class QueryTest : public testdb::DatabaseTest {};

TEST_F(QueryTest, TheFilterFindsTheSameBooksOverWhatTheStoreSends) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  for (const media::Book& b : Fixture()) ASSERT_TRUE(store->AddBook(b));
  static constexpr const char* kQueries[] = {
      "author:pratchett",
      "PRATCHETT",
      "author:prus",
      "boleslaw",
      "author:bolesław",
      "ærø",
      "aero",
      "series:o",
      "strasse",
      "straße",
      "title:strasse",
      "\"die strasse\"",
      "isik",
      "title:ışık",
      "iliad",
      "publisher:indigo",
      "publisher:istanbul",
      "genre:fantasie",
      "genre:fantasy",
      "100%",
      "pure_stuff",
      "%",
      "_",
      "o'brien",
      "\\",
      "\\ co",
      "50%",
      "tag:klasyka",
      "tags:",
      "polska klasyka",
      "tag:polska author:prus",
      "title:",
      "author:",
      "series:",
      "publisher:",
      "language:turkce",
      "location:attic!",
      "format:paper",
      "lent:",
      "lent:lucja",
      "lent:ann",
      "日本",
      "title:夏目",
      "author:夏目",
      "isbn:978-0141",
      "isbn:",
      "-author:pratchett",
      "-title: lalka",
      "year:1989",
      "year:1990",
      "year:1950",
      "year:-300",
      "year:<0",
      "year:1900..1999",
      "year:>=2000",
      "pages:416",
      "pages:>1000",
      "pages:<100",
      "pages:",
      "rating:4.5",
      "rating:4.25",
      "rating:>=4",
      "rating:",
      "rating:0.25",
      "status:none",
      "read:2023",
      "added:2020..",
      "overdue:",
      "a",
      "e",
      "",
      "nothing-like-it",
      "colour:red",
      "year:abc",
      "discworld; team",
      "terry pratchett",
  };
  // Every query over the books as the store wrote them, then with rows of another client.
  CheckQueries(*store, kQueries);
  // Rows of another client: a rating the store rounds, more pages than an int, a year with
  // blanks, a column in Latin-1 and one with a Turkish collation (which lowers I to ı).
  Exec(
      "ALTER TABLE books MODIFY genre VARCHAR(255) CHARACTER SET latin1, "
      "MODIFY publisher VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_turkish_ci");
  Exec(
      "INSERT INTO books (title, authors, year, rating, pages, genre, publisher) VALUES "
      "('Odd Row', 'ILIAD Writer', ' 1990 ', 4.30, 3000000000, 'Fantasié', 'INDIGO'), "
      "(NULL, NULL, NULL, 0.10, 0, 'fantasy', NULL), "
      "('Zero Pad', 'X', '0001989', 5.00, 416, 'SF', 'Istanbul Press')");

  CheckQueries(*store, kQueries);
}

TEST_F(QueryTest, TheListsOfManyBooksComeInChunksOfIDs) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  // More books than one chunk asks for, every other one a match, each with its tags, a reading
  // and a loan that tell it from its neighbours.
  const auto day = [](std::size_t i) {
    return media::Date{static_cast<std::int16_t>(2000 + i / 300),
                       static_cast<std::int8_t>(1 + i % 12), static_cast<std::int8_t>(1 + i % 28)};
  };
  std::vector<media::Book> books;
  for (std::size_t i = 0; i < kIDChunk * 2 + 3; ++i) {
    books.push_back(B(fmt::format("{} {}", i % 2 == 0 ? "Even" : "Odd", i), {"A"}, "",
                      {fmt::format("t{}", i), "x"}));
    books.back().Readings = {{day(i), day(i)}};
    books.back().Loans = {{fmt::format("b{}", i), day(i), {}, day(i)}};
  }
  BatchResult result;
  ASSERT_TRUE(store->AddBooks(books, result, {}));
  ASSERT_EQ(result.stored, books.size());
  const auto sent = store->GetBooksWhere(cli::PushDown(collection::Matcher("title:even")));
  ASSERT_TRUE(sent) << sent.error().Message();
  ASSERT_EQ(sent->size(), kIDChunk + 2);
  for (std::size_t i = 0; i < sent->size(); ++i) {
    EXPECT_EQ((*sent)[i].Title, fmt::format("Even {}", 2 * i));
    EXPECT_EQ((*sent)[i].Tags, (std::vector<std::string>{fmt::format("t{}", 2 * i), "x"}));
    EXPECT_EQ((*sent)[i].Readings, books[2 * i].Readings);
    EXPECT_EQ((*sent)[i].Loans, books[2 * i].Loans);
  }
  // Asked for none of the lists, the same books come without them.
  database::BookQuery bare = cli::PushDown(collection::Matcher("title:even"));
  bare.lists = false;
  const auto plain = store->GetBooksWhere(bare);
  ASSERT_TRUE(plain) << plain.error().Message();
  ASSERT_EQ(plain->size(), sent->size());
  for (std::size_t i = 0; i < plain->size(); ++i) {
    EXPECT_EQ((*plain)[i].Title, (*sent)[i].Title);
    EXPECT_TRUE((*plain)[i].Tags.empty() && (*plain)[i].Readings.empty() &&
                (*plain)[i].Loans.empty());
  }
}

}  // namespace
}  // namespace tomekit::database
