#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

namespace tomekit::media {

// A calendar day; all zero when unknown. ParseDate gives only real days (see date.h).
struct Date {
  std::int16_t Year = 0;
  std::int8_t Month = 0;
  std::int8_t Day = 0;

  [[nodiscard]] bool Known() const { return Year != 0; }
  auto operator<=>(const Date&) const = default;
};

// One reading of a book: either day may be unknown, and a reading may have neither (a re-read
// whose dates nobody kept).
struct Reading {
  Date Started;
  Date Finished;

  bool operator==(const Reading&) const = default;
};

// A lending of the book: to whom, the day it went, the day it is due (unknown: no due day) and the
// day it came back (unknown while it is out). The borrower's name is trimmed and holds no tab or
// line break.
struct Loan {
  std::string Borrower;
  Date Lent;
  Date Due;
  Date Returned;

  [[nodiscard]] bool Open() const { return !Returned.Known(); }
  bool operator==(const Loan&) const = default;
};

enum class ReadStatus : std::uint8_t { None, ToRead, CurrentlyReading, Read, DidNotFinish };

// One book, as the store, the import, the export and the screens pass it around. Plain data:
// nothing here checks or normalises a field (fields.h parses and prints them). The collection
// keeps its books in a compact form of its own and hands them out as these.
// ID is given by the store; a book that was never stored has ID 0.
struct Book {
  std::int64_t ID = 0;
  std::string Title;
  std::vector<std::string> Authors;
  std::string SortAuthor;
  std::string ISBN10;
  std::string ISBN13;
  std::string Format;
  std::string Genre;
  std::string Publisher;
  std::string Series;
  std::string Volume;
  std::string Year;
  bool Signed = false;
  std::string Description;
  std::string Notes;
  std::string CoverURL;
  bool Childrens = false;
  ReadStatus Status = ReadStatus::None;
  bool Owned = true;  // false: a wish
  int Rating = 0;     // in quarter stars, 1 (0.25) to 20 (5); 0 is none
  std::string Review;
  // Each tag trimmed, not empty, without a comma, and once (SplitTags makes them so).
  std::vector<std::string> Tags;
  std::string Location;
  int Pages = 0;  // 0 is unknown
  std::string Language;
  Date Added;
  std::vector<Reading> Readings;  // in the order they were read, as far as it is known
  // In the order lent; only the last may be open (the book is out).
  std::vector<Loan> Loans;

  bool operator==(const Book&) const = default;
};

}  // namespace tomekit::media
