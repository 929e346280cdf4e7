#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "media/book.h"

namespace tomekit::collection {

// Between two fields of a search text, and between two authors (or two tags) of one field; no
// filter word holds either.
inline constexpr char kFieldBreak = '\x01';
inline constexpr char kItemBreak = '\x02';

// What plain filter words look in: the searched fields of the field table (each author on its
// own) and then the tags (each on its own), folded (see Folded), one after another in the table's
// order with kFieldBreak between two fields and kItemBreak between two authors or tags, so that a
// word never spans two of them. The bytes below 0x03 of a field are raised to 0x03 (as a word's
// are), which keeps both breaks out of every field; the sort keys raise them so too.
void AppendSearchText(const media::Book& b, std::string& out);
// One field as a search text holds it: folded, the bytes below 0x03 raised.
void AppendSearchField(std::string_view text, std::string& out);
[[nodiscard]] std::string SearchText(const media::Book& b);
// The folded fields only a field's name finds (format, location, language, and the borrower of
// the open loan), as the search text holds its own: plain words do not look in them.
void AppendOtherText(const media::Book& b, std::string& out);

// The bytes a search text holds, a bit each: one for each ASCII letter and digit, the other bytes
// sharing the rest. A book lacks a word when it lacks one of the word's bits, which tells most
// books a filter does not show without a look at their text.
[[nodiscard]] std::uint64_t LetterMask(std::string_view searchText) noexcept;

// A day as one number that compares as the days do: YYYYMMDD, 0 for an unknown day.
[[nodiscard]] constexpr std::int32_t DayNumber(media::Date d) noexcept {
  return d.Year != 0 ? d.Year * 10000 + d.Month * 100 + d.Day : 0;
}

// The numbers of a book that a filter compares and some orders sort by, small enough to keep
// beside every book so that neither reads its record.
struct BookNumbers {
  static constexpr std::int32_t kNoYear = std::numeric_limits<std::int32_t>::min();
  std::int32_t year = kNoYear;  // the year's first run of digits, "-" before it negative
  std::int32_t added = 0;       // DayNumber of Added
  std::int32_t lastRead = 0;    // DayNumber of the latest end of a reading; 0 when none ended
  std::int32_t firstRead = 0;   // and of the earliest
  std::int32_t pages = 0;
  std::uint8_t rating = 0;    // quarter stars
  std::uint8_t status = 0;    // ReadStatus
  std::uint8_t finished = 0;  // readings with an end day, at most 255
  // The open loan: out, and its due day's DayNumber (0 without one); neither when the book is in.
  bool out = false;
  std::int32_t due = 0;

  bool operator==(const BookNumbers&) const = default;
};
[[nodiscard]] BookNumbers NumbersOf(const media::Book& b);
// The number of a year's text as BookNumbers keeps it.
[[nodiscard]] std::int32_t YearNumber(std::string_view year) noexcept;

// What a filter reads of one book.
struct Haystack {
  std::string_view search;  // SearchText
  std::string_view other;   // AppendOtherText's
  BookNumbers numbers;
  // The readings as their edit text: needed only for a book with more than two readings ended
  // when the filter asks for a day of one (Matcher::ReadsReadings).
  std::string_view readings;
};
[[nodiscard]] std::string OtherText(const media::Book& b);

// A filter as typed. Its words are split at blanks, outside double quotes, and folded; a book
// matches when every word does:
//   word           occurs in one of the searched fields (see AppendSearchText), in one piece
//   "two words"    the same, the blank included
//   name:value     the field so named holds the value: title, author, series, publisher, genre,
//                  format, isbn, tag, location and language a text as a plain word does (an ISBN
//                  without its hyphens); status one of its words or none; year, pages and rating
//                  a number; read (the end of any reading) and added a day, a month or a year.
//                  The numbers and days also compare: >=v, <=v, >v, <v, =v and a..b (either end
//                  may be left out). No value: the field is not empty.
//   lent:NAME      the book is out to a borrower whose name holds NAME; lent: every book out
//   overdue:       the book is out past its due day, counted from the matcher's day
//   -word          the book does not match the word (of any of the forms above)
// A name that is no field's, or a value that does not read, makes the filter match no book and
// gives Error its message. No words match every book.
class Matcher {
 public:
  Matcher() = default;
  // today: the day overdue: counts from (unknown: no book is overdue).
  explicit Matcher(std::string_view text, media::Date today = {});

  // No words and no error: every book matches.
  [[nodiscard]] bool Empty() const noexcept { return terms_.empty() && error_.empty(); }
  // The words as understood, one text each (folded; a comparison as its bounds).
  [[nodiscard]] const std::vector<std::string>& Words() const noexcept { return words_; }
  // Why no book matches: an unknown name or a value that does not read; empty otherwise.
  [[nodiscard]] const std::string& Error() const noexcept { return error_; }
  // True when every book this matcher matches is also matched by wider: each of wider's words is
  // implied by one of this matcher's (a word that lies inside one of this one's, as when a reader
  // types on, of the same field and sign; a range inside wider's).
  [[nodiscard]] bool Narrows(const Matcher& wider) const;
  // The words of this matcher that a book wider matches need not hold: those implied by none of
  // wider's words. For a book wider matches, Matches of the result is Matches of this.
  [[nodiscard]] Matcher Beyond(const Matcher& wider) const;

  [[nodiscard]] bool Matches(const Haystack& h) const;
  // Of a search text alone (the other fields empty, the numbers none).
  [[nodiscard]] bool Matches(std::string_view searchText) const;
  [[nodiscard]] bool Matches(const media::Book& b) const;
  // The LetterMask bits every search text it matches holds.
  [[nodiscard]] std::uint64_t Needed() const noexcept { return needed_; }
  // Every word is one ASCII letter or digit, each with a bit of its own: a search text matches
  // exactly when its LetterMask holds Needed(), and need not be read.
  [[nodiscard]] bool MaskDecides() const noexcept { return maskDecides_; }
  // Some word looks at a text: when none does, the numbers decide alone.
  [[nodiscard]] bool ReadsText() const noexcept { return readsText_; }
  [[nodiscard]] bool ReadsReadings() const noexcept { return readsReadings_; }

  // One word, understood.
  struct Term {
    enum class Kind : std::uint8_t { Plain, Text, Number };
    Kind kind = Kind::Plain;
    bool negated = false;
    std::uint8_t field = 0;          // match.cpp's table of names, for Text and Number
    std::string value;               // folded, for Plain and Text; empty for "not empty"
    std::size_t anchor = 0;          // the value's rarest byte, looked for first
    std::int32_t low = 0, high = 0;  // for Number, both included
  };
  // The words as understood, in the filter's order; none when it has an error.
  [[nodiscard]] const std::vector<Term>& Terms() const noexcept { return terms_; }
  // The name a Text or Number term's field goes by in a filter ("title", "year").
  [[nodiscard]] static std::string_view FieldName(std::uint8_t field);

 private:
  std::vector<Term> terms_;
  std::vector<std::string> words_;
  std::string error_;
  std::uint64_t needed_ = 0;
  bool maskDecides_ = false;
  bool readsText_ = false;
  bool readsReadings_ = false;
  void finish();
};

}  // namespace tomekit::collection
