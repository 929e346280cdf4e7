#include "stats/stats.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/test_book.h"

namespace tomekit::stats {
namespace {

using media::Date;
using media::ReadStatus;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr Date kToday{2026, 6, 15};

media::Book Make(std::int64_t id, std::string title, std::vector<std::string> authors,
                 ReadStatus status, int rating, std::vector<media::Reading> readings = {}) {
  media::Book b;
  b.ID = id;
  b.Title = std::move(title);
  b.Authors = std::move(authors);
  b.Status = status;
  b.Rating = rating;
  b.Readings = std::move(readings);
  return b;
}

media::Reading Ended(int year, int month = 5) {
  return {{}, Date{static_cast<std::int16_t>(year), static_cast<std::int8_t>(month), 1}};
}

// Seven books with every figure away from zero: two wished for, each status, quarter ratings that
// round up, readings in and out of the ten years, a reread, authors and tags shared.
std::vector<media::Book> Shelf() {
  std::vector<media::Book> books;
  books.push_back(Make(1, "Dune", {"Frank Herbert"}, ReadStatus::Read, 18,
                       {Ended(2026, 1), Ended(2026, 4), Ended(2019)}));
  books[0].Pages = 600;
  books[0].Tags = {"sf", "classic"};
  books[0].Publisher = "Chilton";
  books[0].Year = "1965";
  books.push_back(Make(2, "Children of Dune", {"Frank Herbert"}, ReadStatus::Read, 17,
                       {Ended(2024), Ended(2010)}));
  books[1].Pages = 400;
  books[1].Tags = {"sf"};
  books[1].Year = "1976";
  books.push_back(Make(3, "The Dispossessed", {"Ursula K. Le Guin"}, ReadStatus::CurrentlyReading,
                       20, {media::Reading{Date{2026, 6, 1}, {}}}));
  books[2].Tags = {"sf", "utopia"};
  books[2].Publisher = "Harper & Row";
  books[2].Year = "1974";
  books.push_back(Make(4, "Good Omens", {"Terry Pratchett", "Neil Gaiman"}, ReadStatus::ToRead, 0));
  books[3].Owned = false;
  books[3].Publisher = "Gollancz";
  // Out: Dune past its due day, Good Omens due today, The Dispossessed without a due day; Children
  // of Dune came back late.
  books[0].Loans = {{"Anna", Date{2026, 5, 1}, Date{2026, 6, 1}, {}}};
  books[1].Loans = {{"Boris", Date{2026, 1, 1}, Date{2026, 1, 5}, Date{2026, 3, 1}}};
  books[2].Loans = {{"Boris", Date{2026, 1, 1}, Date{2026, 1, 5}, Date{2026, 3, 1}},
                    {"Cleo", Date{2026, 6, 1}, {}, {}}};
  books[3].Loans = {{"Anna", Date{2026, 5, 18}, kToday, {}}};
  books.push_back(Make(5, "Ulysses", {"James Joyce"}, ReadStatus::DidNotFinish, 2));
  books[4].Owned = false;
  books.push_back(Make(6, "Untitled", {}, ReadStatus::None, 0));
  // Read this year without a page count: in the year's bar, adds no pages.
  books.push_back(Make(7, "Mort", {"Terry Pratchett"}, ReadStatus::Read, 1, {Ended(2026, 2)}));
  books[6].Publisher = "Gollancz";
  books[6].Year = "1987";
  return books;
}

TEST(StatsTest, EveryFigureOfAShelf) {
  const collection::Collection c(Shelf());
  const Figures f = Compute(c, kToday);
  EXPECT_EQ(f.books, 7U);
  EXPECT_EQ(f.owned, 5U);
  EXPECT_EQ(f.wished, 2U);
  EXPECT_THAT(f.statuses, ElementsAre(1, 1, 1, 3, 1));  // none, to-read, reading, read, dnf
  EXPECT_EQ(f.rated, 5U);
  EXPECT_EQ(f.ratingQuarters, 18 + 17 + 20 + 2 + 1);
  EXPECT_DOUBLE_EQ(f.AverageRating(), 58.0 / 4 / 5);
  EXPECT_EQ(FormatAverage(f), "2.9");
  // Dune twice this year, Mort without pages.
  EXPECT_EQ(f.pagesReadThisYear, 1200);
  // From 2019, Dune's first reading in the ten years; 2010 is before them; Dune once in 2026.
  EXPECT_THAT(f.readPerYear, ElementsAre(YearCount{2019, 1}, YearCount{2020, 0}, YearCount{2021, 0},
                                         YearCount{2022, 0}, YearCount{2023, 0}, YearCount{2024, 1},
                                         YearCount{2025, 0}, YearCount{2026, 2}));
  // 0.25 and 0.5 count as half a star, 4.25 and 4.5 as four and a half.
  EXPECT_THAT(f.ratings, ElementsAre(2, 0, 0, 0, 0, 0, 0, 0, 2, 1));
  EXPECT_THAT(f.authors, ElementsAre(Tally{"Frank Herbert", 2}, Tally{"Terry Pratchett", 2},
                                     Tally{"James Joyce", 1}, Tally{"Neil Gaiman", 1},
                                     Tally{"Ursula K. Le Guin", 1}));
  EXPECT_THAT(f.tags, ElementsAre(Tally{"sf", 3}, Tally{"classic", 1}, Tally{"utopia", 1}));
  EXPECT_THAT(f.publishers,
              ElementsAre(Tally{"Gollancz", 2}, Tally{"Chilton", 1}, Tally{"Harper & Row", 1}));
  EXPECT_THAT(f.years,
              ElementsAre(Tally{"1965", 1}, Tally{"1974", 1}, Tally{"1976", 1}, Tally{"1987", 1}));
}

TEST(StatsTest, TotalsNameEveryFigureInOrder) {
  const collection::Collection c(Shelf());
  using Row = std::pair<std::string, std::string>;
  EXPECT_THAT(
      Totals(Compute(c, kToday)),
      ElementsAre(Row{"books", "7"}, Row{"owned", "5"}, Row{"wished for", "2"},
                  Row{"no status", "1"}, Row{"to read", "1"}, Row{"currently reading", "1"},
                  Row{"read", "3"}, Row{"did not finish", "1"},
                  Row{"average rating", "2.9 (5 rated)"}, Row{"pages read in 2026", "1,200"},
                  Row{"loans out", "3"}, Row{"overdue", "1"}));
}

TEST(StatsTest, OnlyTheBooksTheFilterShowsCount) {
  collection::Collection c(Shelf());
  c.SetFilter("pratchett");
  const Figures f = Compute(c, kToday);
  EXPECT_EQ(f.books, 2U);
  EXPECT_EQ(f.wished, 1U);
  EXPECT_EQ(f.loansOut, 1U);
  EXPECT_EQ(f.overdue, 0U);
  EXPECT_THAT(f.readPerYear, ElementsAre(YearCount{2026, 1}));
  EXPECT_THAT(f.authors, ElementsAre(Tally{"Terry Pratchett", 2}, Tally{"Neil Gaiman", 1}));
  EXPECT_THAT(f.publishers, ElementsAre(Tally{"Gollancz", 2}));
}

TEST(StatsTest, TopListsStopAtTenMostFirstTiesByValue) {
  // N01 to N12 with as many books as their number, and Zed with twelve too.
  std::vector<media::Book> books;
  const auto add = [&books](const std::string& author, int n) {
    for (int k = 0; k < n; ++k) {
      media::Book b;
      b.ID = static_cast<std::int64_t>(books.size()) + 1;
      b.Authors = {author};
      books.push_back(std::move(b));
    }
  };
  for (int i = 1; i <= 12; ++i) add(fmt::format("N{:02}", i), i);
  add("Zed", 12);
  const collection::Collection c(std::move(books));
  const Figures f = Compute(c, kToday);
  ASSERT_EQ(f.authors.size(), kTop);
  EXPECT_EQ(f.authors[0], (Tally{"N12", 12}));
  EXPECT_EQ(f.authors[1], (Tally{"Zed", 12}));
  EXPECT_EQ(f.authors[2], (Tally{"N11", 11}));
  EXPECT_EQ(f.authors[9], (Tally{"N04", 4}));
}

TEST(StatsTest, WithoutReadingsAndWithoutBooks) {
  std::vector<media::Book> books = {Make(1, "Dune", {"Frank Herbert"}, ReadStatus::ToRead, 0)};
  // A reading with a start only, and one that ended eleven years ago, draw no bars.
  books.push_back(Make(2, "Emma", {"Jane Austen"}, ReadStatus::Read, 0,
                       {media::Reading{Date{2026, 1, 1}, {}}, Ended(2016)}));
  const collection::Collection some(std::move(books));
  const Figures f = Compute(some, kToday);
  EXPECT_THAT(f.readPerYear, IsEmpty());
  EXPECT_EQ(f.pagesReadThisYear, 0);
  EXPECT_EQ(f.rated, 0U);
  EXPECT_EQ(FormatAverage(f), "none");

  const collection::Collection none;
  const Figures e = Compute(none, kToday);
  EXPECT_EQ(e.books, 0U);
  EXPECT_THAT(e.statuses, ElementsAre(0, 0, 0, 0, 0));
  EXPECT_THAT(e.ratings, ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_THAT(e.readPerYear, IsEmpty());
  EXPECT_THAT(e.authors, IsEmpty());
  EXPECT_THAT(e.tags, IsEmpty());
  EXPECT_THAT(e.publishers, IsEmpty());
  EXPECT_THAT(e.years, IsEmpty());
  EXPECT_EQ(Totals(e)[8].second, "none");
}

TEST(StatsTest, TheTenYearsEndAtTheDayGiven) {
  std::vector<media::Book> books = {
      Make(1, "A", {}, ReadStatus::Read, 0, {Ended(2017), Ended(2020), Ended(2031)})};
  books[0].Pages = 100;
  const collection::Collection c(std::move(books));
  // As of 2026: 2017 is ten years back, 2031 not yet.
  const Figures now = Compute(c, kToday);
  ASSERT_EQ(now.readPerYear.size(), 10U);
  EXPECT_EQ(now.readPerYear.front(), (YearCount{2017, 1}));
  EXPECT_EQ(now.pagesReadThisYear, 0);
  // As of 2031: 2031 alone, 2017 and 2020 being before the ten years.
  const Figures later = Compute(c, Date{2031, 12, 31});
  EXPECT_EQ(later.readPerYear.front(), (YearCount{2031, 1}));
  EXPECT_EQ(later.readPerYear.size(), 1U);
  EXPECT_EQ(later.pagesReadThisYear, 100);
  EXPECT_EQ(Totals(later)[9].first, "pages read in 2031");
}

TEST(StatsTest, HalfStarsAndBigNumbers) {
  EXPECT_EQ(HalfStars(1), "0.5");
  EXPECT_EQ(HalfStars(2), "1");
  EXPECT_EQ(HalfStars(9), "4.5");
  EXPECT_EQ(HalfStars(10), "5");
  Figures f;
  f.books = 1234567;
  f.rated = 3;
  f.ratingQuarters = 17 + 18 + 18;  // 4.4166…
  EXPECT_EQ(Totals(f)[0].second, "1,234,567");
  EXPECT_EQ(FormatAverage(f), "4.42");
}

}  // namespace
}  // namespace tomekit::stats
