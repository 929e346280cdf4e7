/*
 * Turns the books a collection shows into a Figures struct, and that struct into text rows and bar
 * charts. Compute walks the shown books once, reading stored field text by its place in the field
 * table; it sums plain totals directly and gathers authors, tags, publishers and years in hash
 * maps that Top cuts down at the end. Totals and Charts read only the finished Figures, so they
 * need no collection and can run in either order.
 */
#include "stats/stats.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <string_view>
#include <unordered_map>

#include "media/date.h"
#include "media/fields.h"

namespace tomekit::stats {

namespace {

// The places in the field table of the fields the figures read.
struct Places {
  // 0 doubles as "not found", so none of these fields may stand first in the field table; the
  // assert in the constructor checks that.
  std::size_t status = 0, owned = 0, rating = 0, tags = 0, pages = 0, readings = 0;
  std::size_t publisher = 0, year = 0, loans = 0;

  // Matches each field by its kind or by the Book member it points to, so reordering the table
  // needs no change here. If several fields matched, the last would win.
  Places() {
    for (std::size_t i = 0; i < media::kFieldCount; ++i) {
      const media::Field& f = media::kFields[i];
      if (f.kind == media::FieldKind::Status) status = i;
      if (f.flag == &media::Book::Owned) owned = i;
      if (f.kind == media::FieldKind::Rating) rating = i;
      if (f.kind == media::FieldKind::Tags) tags = i;
      if (f.number == &media::Book::Pages) pages = i;
      if (f.kind == media::FieldKind::Readings) readings = i;
      if (f.text == &media::Book::Publisher) publisher = i;
      if (f.text == &media::Book::Year) year = i;
      if (f.kind == media::FieldKind::Loans) loans = i;
    }
    assert(status != 0 && owned != 0 && rating != 0 && tags != 0 && pages != 0 && readings != 0 &&
           publisher != 0 && year != 0 && loans != 0);
  }
};

// Built on the first call and shared after that, so the table is searched once per run.
const Places& places() {
  static const Places p;
  return p;
}

// The status of its word as the collection keeps it: media::StatusWord's, "" for none.
media::ReadStatus StatusOf(std::string_view word) {
  // Starts at 1 because 0 is None, which the fallthrough returns. With asserts off, an unknown
  // word also counts as None.
  for (std::size_t s = 1; s < kStatuses; ++s) {
    const auto status = static_cast<media::ReadStatus>(s);
    if (word == media::StatusWord(status)) return status;
  }
  assert(word.empty());
  return media::ReadStatus::None;
}

// The year each reading ended in, 0 for one without an end, from the readings as the collection
// keeps them (media::FormatReadings: "START/END" pieces joined by "; ", either date empty).
template <class F>
void ForEachEnd(std::string_view text, F&& f) {
  while (!text.empty()) {
    const std::size_t semicolon = text.find(';');
    std::string_view piece = text.substr(0, semicolon);
    text = semicolon == std::string_view::npos ? std::string_view{} : text.substr(semicolon + 1);
    const std::size_t slash = piece.find('/');
    // Cutting through the slash also drops the space that "; " leaves at the front of every piece
    // after the first.
    if (slash != std::string_view::npos) piece.remove_prefix(slash + 1);
    const auto end = media::ParseDate(piece);
    f(end ? end->Year : 0);
  }
}

// Of the loans as the collection keeps them (media::FormatLoans: one a line, the last the open
// one if any, "borrower<TAB>lent<TAB>due<TAB>returned"): whether the book is out, and overdue.
void CountLoan(std::string_view text, media::Date today, Figures& f) {
  if (text.empty()) return;
  // Only the last line can be an open loan, so the earlier ones are not parsed.
  const std::size_t newline = text.rfind('\n');
  std::string_view last = newline == std::string_view::npos ? text : text.substr(newline + 1);
  std::string_view parts[4];
  // Splits at tabs; once the line runs out, the remaining parts stay empty.
  for (std::string_view& p : parts) {
    const std::size_t tab = last.find('\t');
    p = last.substr(0, tab);
    last = tab == std::string_view::npos ? std::string_view{} : last.substr(tab + 1);
  }
  // A return date means the book is back, so it counts neither as out nor as overdue.
  if (!parts[3].empty()) return;
  ++f.loansOut;
  const auto due = media::ParseDate(parts[2]);
  // The comparison is strict: a book due today is not overdue yet. A loan without a readable due
  // date is out but never overdue.
  if (due && today.Known() && *due < today) ++f.overdue;
}

// Returns a part of s, not a copy, so Count can keep the result as a key for as long as the text
// behind s lives.
std::string_view Trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// Counts values; the views point into the collection's records, which stay put while the
// figures are counted.
using Counts = std::unordered_map<std::string_view, std::size_t>;

void Count(Counts& counts, std::string_view value) {
  value = Trimmed(value);
  if (!value.empty()) ++counts[value];
}

std::vector<Tally> Top(const Counts& counts) {
  std::vector<std::pair<std::string_view, std::size_t>> all(counts.begin(), counts.end());
  // Each value occurs once in the map, so breaking ties by value gives a total order and the
  // result does not depend on the map's iteration order.
  const auto before = [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  };
  const std::size_t n = std::min(kTop, all.size());
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n), all.end(), before);
  std::vector<Tally> top;
  top.reserve(n);
  // Copies the names into strings, so the tallies do not depend on the collection's text
  // afterwards.
  for (std::size_t i = 0; i < n; ++i) top.push_back({std::string(all[i].first), all[i].second});
  return top;
}

// The whole text must be a number: empty text, trailing characters or a value too big for int all
// give 0.
int Number(std::string_view text) {
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc{} && end == text.data() + text.size() ? n : 0;
}

}  // namespace

double Figures::AverageRating() const {
  if (rated == 0) return 0;
  return static_cast<double>(ratingQuarters) / 4.0 / static_cast<double>(rated);
}

Figures Compute(const collection::Collection& c, media::Date today) {
  const Places& at = places();
  Figures f;
  f.today = today;
  f.books = c.ShownCount();
  Counts authors;
  Counts tags;
  Counts publishers;
  Counts years;
  // Books read in each of the last kYears years, this year last.
  std::array<std::size_t, kYears> read{};
  // The window includes this year: for 2026 and kYears of 10 it starts at 2017.
  const int firstYear = today.Year - (kYears - 1);
  // Starting past this year keeps the readPerYear loop below from running when no reading counts.
  int earliest = today.Year + 1;  // the year of the first reading counted
  for (std::size_t i = 0; i < f.books; ++i) {
    const collection::BookView b = c.Shown(i);
    const auto fields = b.StoredAll();
    // One zero byte is the stored form of "not owned". The explicit length is needed, as a plain
    // literal would end at that byte and compare as empty.
    if (fields[at.owned] != std::string_view("\x00", 1)) {
      ++f.owned;
    } else {
      ++f.wished;
    }
    ++f.statuses[static_cast<std::size_t>(StatusOf(fields[at.status]))];
    if (const std::string_view rating = fields[at.rating]; !rating.empty()) {
      // A rating that does not parse, or is 0, leaves the book unrated.
      if (const int quarters = media::ParseRating(rating).value_or(0); quarters > 0) {
        ++f.rated;
        f.ratingQuarters += quarters;
        // Rounds quarters up to halves, then shifts to a 0-based index: 17 quarters give 18 / 2 -
        // 1 = 8, the 4.5 bar; 1 gives 0 and 20 gives 9.
        ++f.ratings[static_cast<std::size_t>((quarters + 1) / 2 - 1)];
      }
    }
    for (std::size_t k = 0, n = b.AuthorCount(); k < n; ++k) Count(authors, b.Author(k));
    if (const std::string_view tagText = fields[at.tags]; !tagText.empty()) {
      // The last tag sets from to size + 1, which ends the loop. Empty pieces, as after a trailing
      // comma, are dropped by Count.
      for (std::size_t from = 0; from <= tagText.size();) {
        const std::size_t comma = std::min(tagText.find(',', from), tagText.size());
        Count(tags, tagText.substr(from, comma - from));
        from = comma + 1;
      }
    }
    Count(publishers, fields[at.publisher]);
    Count(years, fields[at.year]);
    CountLoan(fields[at.loans], today, f);
    const std::string_view readingText = fields[at.readings];
    // Skips the rest of the loop body, so counting that applies to every book must come before
    // this line.
    if (readingText.empty()) continue;
    const int pages = Number(fields[at.pages]);
    // Fresh for each book, so a reread in the same year adds to the bar once.
    std::array<bool, kYears> counted{};
    ForEachEnd(readingText, [&](int y) {
      if (y == 0 || y < firstYear || y > today.Year) return;
      // Comes before the counted test on purpose: 600 pages read twice this year add 1200.
      if (y == today.Year) f.pagesReadThisYear += pages;
      const auto k = static_cast<std::size_t>(y - firstYear);
      if (!counted[k]) {
        counted[k] = true;
        ++read[k];
      }
      earliest = std::min(earliest, y);
    });
  }
  // earliest is never below firstYear here, so the index stays within read; years without a
  // reading get a bar of 0.
  for (int y = earliest; y <= today.Year; ++y)
    f.readPerYear.push_back({y, read[static_cast<std::size_t>(y - firstYear)]});
  f.authors = Top(authors);
  f.tags = Top(tags);
  f.publishers = Top(publishers);
  f.years = Top(years);
  assert(f.owned + f.wished == f.books);
  return f;
}

std::string FormatNumber(std::int64_t n) {
  std::string digits = fmt::format("{}", n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: in 12345 before the 3, with
    // three left.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string HalfStars(std::size_t halves) {
  return halves % 2 == 0 ? fmt::format("{}", halves / 2) : fmt::format("{}.5", halves / 2);
}

std::string FormatAverage(const Figures& f) {
  if (f.rated == 0) return "none";
  std::string s = fmt::format("{:.2f}", f.AverageRating());
  while (s.back() == '0') s.pop_back();
  // The point stops the zero stripping, so "4.00" becomes "4." and then "4", and zeros of the
  // whole part survive.
  if (s.back() == '.') s.pop_back();
  return s;
}

std::vector<std::pair<std::string, std::string>> Totals(const Figures& f) {
  std::vector<std::pair<std::string, std::string>> rows;
  rows.emplace_back("books", FormatNumber(static_cast<std::int64_t>(f.books)));
  rows.emplace_back("owned", FormatNumber(static_cast<std::int64_t>(f.owned)));
  rows.emplace_back("wished for", FormatNumber(static_cast<std::int64_t>(f.wished)));
  for (std::size_t s = 0; s < kStatuses; ++s) {
    const auto status = static_cast<media::ReadStatus>(s);
    std::string label =
        status == media::ReadStatus::None ? "no status" : std::string(media::StatusWord(status));
    // Turns a stored word such as "to-read" into the label "to read".
    std::ranges::replace(label, '-', ' ');
    rows.emplace_back(std::move(label), FormatNumber(static_cast<std::int64_t>(f.statuses[s])));
  }
  rows.emplace_back("average rating",
                    f.rated == 0 ? FormatAverage(f)
                                 : fmt::format("{} ({} rated)", FormatAverage(f),
                                               FormatNumber(static_cast<std::int64_t>(f.rated))));
  rows.emplace_back(fmt::format("pages read in {}", f.today.Year),
                    FormatNumber(f.pagesReadThisYear));
  rows.emplace_back("loans out", FormatNumber(static_cast<std::int64_t>(f.loansOut)));
  rows.emplace_back("overdue", FormatNumber(static_cast<std::int64_t>(f.overdue)));
  return rows;
}

std::vector<Chart> Charts(const Figures& f) {
  std::vector<Chart> charts;
  // This reference is valid only until the next emplace_back, which may move the charts, so the
  // bars are filled before another chart is added. The same holds for the charts below.
  Chart& read = charts.emplace_back(Chart{
      "books read per year",
      {},
      fmt::format("no reading ended in {} to {}", f.today.Year - (kYears - 1), f.today.Year)});
  for (const YearCount& y : f.readPerYear)
    read.bars.emplace_back(fmt::format("{}", y.year), y.books);
  Chart& ratings = charts.emplace_back(Chart{"ratings in stars", {}, "none"});
  // With no rated book the bars stay empty and "none" shows in their place; otherwise all ten
  // appear, zeros included.
  if (f.rated > 0) {
    for (std::size_t h = 0; h < kHalves; ++h)
      ratings.bars.emplace_back(HalfStars(h + 1), f.ratings[h]);
  }
  const std::pair<const char*, const std::vector<Tally>*> tops[] = {
      {"authors with the most books", &f.authors},
      {"tags", &f.tags},
      {"publishers", &f.publishers},
      {"years of publication", &f.years}};
  for (const auto& [heading, tallies] : tops) {
    Chart& c = charts.emplace_back(Chart{heading, {}, "none"});
    for (const Tally& t : *tallies) c.bars.emplace_back(t.value, t.books);
  }
  return charts;
}

}  // namespace tomekit::stats
