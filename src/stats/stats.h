#pragma once

// The statistics of the books a list shows: counted from the collection's view as it stands, with
// no copy of the books, into a plain struct that the popup and the command line both print.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "collection/collection.h"
#include "media/book.h"

namespace tomekit::stats {

// How many books hold one value of a field: an author, a tag, a publisher, a year.
struct Tally {
  std::string value;
  std::size_t books = 0;
  friend bool operator==(const Tally&, const Tally&) = default;
};

struct YearCount {
  int year = 0;
  std::size_t books = 0;
  friend bool operator==(const YearCount&, const YearCount&) = default;
};

// The most books a top list names, and the years the readings reach back.
inline constexpr std::size_t kTop = 10;
inline constexpr int kYears = 10;
// Ratings by half star: [0] is half a star, [9] five stars.
inline constexpr std::size_t kHalves = 10;
inline constexpr std::size_t kStatuses = 5;

struct Figures {
  // The day "this year" and "the last ten years" count from.
  media::Date today;
  std::size_t books = 0;
  std::size_t owned = 0;
  std::size_t wished = 0;
  // By media::ReadStatus, none first.
  std::array<std::size_t, kStatuses> statuses{};
  std::size_t rated = 0;
  std::int64_t ratingQuarters = 0;  // the sum of the ratings given, in quarter stars
  // Books out (an open loan), and those of them past their due day.
  std::size_t loansOut = 0;
  std::size_t overdue = 0;
  // Each reading that ended this year adds its book's pages.
  std::int64_t pagesReadThisYear = 0;
  // Books with a reading that ended in the year, from the year of the first such reading (at most
  // kYears - 1 years back) to this year, oldest first; empty when no reading in those years has an
  // end. A book read twice in a year counts once in it.
  std::vector<YearCount> readPerYear;
  // A quarter rounds up to the half above it (4.25 counts as 4.5).
  std::array<std::size_t, kHalves> ratings{};
  // The kTop values with the most books, most first, ties by value. A book counts once for each
  // of its authors and tags; empty values are left out.
  std::vector<Tally> authors;
  std::vector<Tally> tags;
  std::vector<Tally> publishers;
  std::vector<Tally> years;

  // In stars; 0 when no book is rated.
  [[nodiscard]] double AverageRating() const;
};

// The figures of the books c shows, as of today.
[[nodiscard]] Figures Compute(const collection::Collection& c, media::Date today);

// The totals as label and value, in the order they are shown: books, owned, wished for, each
// status, average rating, pages read this year, loans out, overdue. One list for the popup and the
// command line, so that a line added here (loans out, overdue) reaches both.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> Totals(const Figures& f);

// One chart of bars: its heading, a label and a count for each bar, and what stands in its place
// when it has none.
struct Chart {
  std::string heading;
  std::vector<std::pair<std::string, std::size_t>> bars;
  std::string none;
};

// The charts after the totals, in the order shown: books read per year, ratings by half star (all
// ten, once a book is rated), then the top authors, tags, publishers and years.
[[nodiscard]] std::vector<Chart> Charts(const Figures& f);

// "4.5" for nine halves; the label of a rating's bar.
[[nodiscard]] std::string HalfStars(std::size_t halves);
// The average as it is shown: two decimals without the zeros after them ("4.25", "4.5", "4"),
// "none" when no book is rated.
[[nodiscard]] std::string FormatAverage(const Figures& f);
// A count with a comma between thousands: "12,345".
[[nodiscard]] std::string FormatNumber(std::int64_t n);

}  // namespace tomekit::stats
