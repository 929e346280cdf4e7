/*
 * Checks the sort keys of the book list and the sort that runs over them. The ordering tests build
 * books with just the fields under test filled in, pass them through Sorted, which joins their
 * keys into one string and sorts by it, and compare the resulting indexes with a list written out
 * by hand. The last test leaves books out: it makes random keys and holds SortByKeys against a
 * standard sort of key and index pairs.
 */
#include "collection/order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace tomekit::collection {
namespace {

// The indexes of books sorted by order o.
std::vector<std::uint32_t> Sorted(const std::vector<media::Book>& books, Order o) {
  std::string keys;
  // Keys are joined without a separator, so the offsets alone tell them apart. The list starts
  // with 0 and gains the end of each key, one entry more than there are books: keys of 3 and 5
  // bytes give 0, 3, 8. No books leave just the 0.
  std::vector<std::size_t> offsets{0};
  for (const media::Book& b : books) {
    AppendSortKey(b, o, keys);
    offsets.push_back(keys.size());
  }
  return SortByKeys(keys, offsets);
}

media::Book Titled(const std::string& title) {
  media::Book b;
  b.Title = title;
  return b;
}

media::Book InSeries(const std::string& series, const std::string& volume) {
  media::Book b;
  b.Series = series;
  b.Volume = volume;
  return b;
}

TEST(Order, StepsRound) {
  std::vector<std::string_view> names;
  Order o = Order::Stored;
  // The body has to run before the test, since o starts at the very value that ends the loop. An
  // order that NextOrder left out of the cycle would be missing from names.
  do {
    names.push_back(OrderName(o));
    o = NextOrder(o);
  } while (o != Order::Stored);
  EXPECT_EQ(names, (std::vector<std::string_view>{"stored", "title", "author", "series", "year",
                                                  "rating", "read", "added", "due"}));
}

struct Case {
  const char* name;
  Order order;
  std::vector<media::Book> books;
  // Indexes into books in the order they should be shown, not the rank of each book.
  std::vector<std::uint32_t> want;
};

TEST(Order, EachOrderSortsItsKeyWithTiesInTheAddedOrder) {
  // Herbert's books have no SortAuthor, so their author key comes from the last word, "Herbert".
  // They then differ by series: Messiah (volume 2) comes before Children (volume 3), and this one,
  // without a series, follows both.
  media::Book herbertDune = Titled("Dune");
  herbertDune.Authors = {"Frank Herbert"};
  media::Book herbertMessiah = Titled("Dune Messiah");
  herbertMessiah.Authors = {"Frank Herbert"};
  herbertMessiah.Series = "Dune";
  herbertMessiah.Volume = "2";
  media::Book austen = Titled("Emma");
  austen.Authors = {"Jane Austen"};
  austen.SortAuthor = "Austen, Jane";
  media::Book zola = Titled("Nana");
  zola.SortAuthor = "Zola";
  media::Book nobody = Titled("Anonymous");
  media::Book ebner = Titled("Das Gemeindekind");
  // The accent must fold away for this book to land between Austen and Herbert; by its raw UTF-8
  // bytes the name would come after Zola.
  ebner.SortAuthor = "Ébner-Eschenbach";
  media::Book herbertChildren = Titled("Children of Dune");
  herbertChildren.Authors = {"Frank Herbert"};
  herbertChildren.Series = "Dune";
  herbertChildren.Volume = "3";

  const auto yearOf = [](const std::string& y) {
    media::Book b;
    b.Year = y;
    return b;
  };

  // A rating of 0 counts as no rating, so rated(0) sorts behind even rated(1).
  const auto rated = [](int quarters) {
    media::Book b;
    b.Rating = quarters;
    return b;
  };
  // A reading with an empty second date has not ended, and a book with just such readings ties
  // with one never read. The latest end counts wherever it stands in the list: 2023 wins over the
  // 2020 reading that follows it.
  const auto read = [](std::vector<media::Reading> readings) {
    media::Book b;
    b.Readings = std::move(readings);
    return b;
  };
  const auto added = [](media::Date d) {
    media::Book b;
    b.Added = d;
    return b;
  };
  using media::Date;
  const auto lent = [](std::vector<media::Loan> loans) {
    media::Book b;
    b.Loans = std::move(loans);
    return b;
  };
  // The last date is filled in here and empty in the other loans, so this loan is over. Its due
  // day is the earliest of all, yet a book with no other loan still sorts among those that are in.
  const media::Loan back{"Boris", Date{2025, 1, 5}, Date{2025, 1, 6}, Date{2025, 2, 1}};

  // Some results are easy to misread. The title "The" keeps its word, as no blank follows it, and
  // comes just before "Theory", which begins with it. Volumes "1" and "01" tie and stay in stored
  // order; "1.10" comes before "1.5", as a decimal fraction would; "Book 2" follows the plain
  // numbers, and an empty volume precedes them. Years compare as numbers, so 800 comes before 1850
  // and -300 before -44.
  const std::vector<Case> cases = {
      {"due: the soonest due day first, out without one next, books in last",
       Order::Due,
       {lent({}), lent({{"A", Date{2026, 12, 1}, Date{2026, 12, 29}, {}}}), lent({back}),
        lent({{"B", Date{2026, 12, 1}, {}, {}}}),
        lent({back, {"C", Date{2026, 11, 1}, Date{2026, 11, 30}, {}}}),
        lent({{"D", Date{2026, 12, 1}, Date{2026, 12, 29}, {}}})},
       {4, 1, 5, 3, 0, 2}},
      {"rating: the highest first, ties in the stored order, none last",
       Order::Rating,
       {rated(8), rated(0), rated(20), rated(1), rated(18), rated(20), rated(0)},
       {2, 5, 4, 0, 3, 1, 6}},
      {"read: the latest end of any reading first, never ended last",
       Order::Read,
       {read({}), read({{Date{2021, 1, 1}, Date{2021, 2, 1}}}),
        read({{Date{}, Date{2023, 5, 1}}, {Date{2020, 1, 1}, Date{2020, 3, 1}}}),
        read({{Date{2024, 1, 1}, Date{}}}), read({{}}), read({{Date{}, Date{2021, 2, 1}}})},
       {2, 1, 5, 0, 3, 4}},
      {"added: the newest day first, an unknown day last",
       Order::Added,
       {added(Date{}), added(Date{2024, 2, 29}), added(Date{1999, 12, 31}), added(Date{2024, 3, 1}),
        added(Date{2024, 2, 29})},
       {3, 1, 4, 2, 0}},
      {"articles, case and accents ignored; no title last",
       Order::Title,
       {Titled("The Hobbit"), Titled(""), Titled("an Apple"), Titled("A Zebra"), Titled("Éclair"),
        Titled("dune"), Titled("The"), Titled("Theory")},
       {2, 5, 4, 0, 6, 7, 3, 1}},
      {"ties in the added order",
       Order::Title,
       {Titled("b"), Titled("a"), Titled("B"), Titled("A")},
       {1, 3, 0, 2}},
      {"author: sort author or the first author's last word, then series, then title",
       Order::Author,
       {herbertDune, zola, herbertChildren, austen, nobody, herbertMessiah, ebner},
       {3, 6, 5, 2, 0, 1, 4}},
      {"series: natural volume order, no series last",
       Order::Series,
       {InSeries("Dune", "10"), InSeries("", "1"), InSeries("Dune", "2"), InSeries("Dune", "1.5"),
        InSeries("Dune", "1"), InSeries("Culture", "3"), InSeries("dune", ""),
        InSeries("Dune", "01"), InSeries("Dune", "Book 2"), InSeries("Dune", "1.10")},
       {5, 6, 4, 7, 9, 3, 2, 0, 8, 1}},
      {"year as a number, no year last",
       Order::Year,
       {yearOf("1965"), yearOf(""), yearOf("800"), yearOf("2001"), yearOf("c. 1850"), yearOf("-44"),
        yearOf("-300"), yearOf("unknown"), yearOf("1965")},
       {6, 5, 2, 4, 0, 8, 3, 1, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Sorted(c.books, c.order), c.want);
  }
}

// Keys that share long beginnings and differ late or only in length.
TEST(Order, LongSharedBeginnings) {
  std::vector<media::Book> books;
  const std::string stem(40, 'x');
  // All keys agree for 40 bytes, so comparing just a short beginning would leave them tied. The
  // bare stem comes first, and the two "a" titles, items 2 and 4, keep their order.
  for (const char* tail : {"b", "", "a", "ab", "a", "aa"}) books.push_back(Titled(stem + tail));
  EXPECT_EQ(Sorted(books, Order::Title), (std::vector<std::uint32_t>{1, 2, 4, 5, 3, 0}));
}

// The sort is a sort of the keys with ties by item: keys of a few bytes, so that many tie, with
// long shared beginnings, of every length around the prefix an item carries, the last one running
// to the end of the bytes.
TEST(Order, SortByKeysSortsTheKeysTiesByItem) {
  // The fixed seed gives the same keys on each run, so a failure can be repeated.
  std::mt19937 rng(3);
  for (const std::size_t n : {0, 1, 2, 7, 300, 5000}) {
    std::string keys;
    std::vector<std::size_t> offsets{0};
    std::vector<std::pair<std::string, std::uint32_t>> model;
    for (std::size_t i = 0; i < n; ++i) {
      std::string k(rng() % 3 == 0 ? "a-shared-prefix-of-twenty-" : "");
      // Adds 0 to 29 bytes with values 1 to 3, never zero, as SortByKeys may count on keys without
      // a zero byte. With the 26-byte prefix on about a third of them, keys run from empty to 55
      // bytes.
      for (std::size_t len = rng() % 30; len > 0; --len)
        k.push_back(static_cast<char>(1 + rng() % 3));
      keys += k;
      offsets.push_back(keys.size());
      model.emplace_back(k, static_cast<std::uint32_t>(i));
    }
    // Pairs compare by key and then by index, which is the tie rule expected of SortByKeys. As no
    // two pairs are equal, the result does not depend on the sort being stable.
    std::ranges::sort(model);
    std::vector<std::uint32_t> want;
    want.reserve(model.size());
    for (const auto& m : model) want.push_back(m.second);
    SCOPED_TRACE(std::to_string(n) + " keys");
    EXPECT_EQ(SortByKeys(keys, offsets), want);
  }
}

}  // namespace
}  // namespace tomekit::collection
