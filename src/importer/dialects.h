#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "media/book.h"
#include "media/fields.h"

namespace tomekit::importer {

// How a cell becomes (part of) a book's field.
enum class Take : std::uint8_t {
  Text,            // as it is
  Flag,            // yes, true, 1 or y in any case; no, false, 0, n or empty; else told
  Authors,         // tomekit's own: split at ";", each trimmed, empty names left out
  NamesSemicolon,  // names separated by ";" (Tellico's "; ")
  Author,          // one name (runs of blanks made one)
  Names,           // names separated by ", "
  NamesAnd,        // names separated by " & "
  NameLastFirst,   // one "Last, First" name, as "First Last" among the authors
  LastName,        // the sort author's parts: "Last, First"
  FirstName,
  ISBN10,       // the ISBN-10 column: cleaned, a 13-digit value goes to the ISBN-13
  ISBN13,       // and the other way round
  ISBN,         // either, by its length
  ISBNs,        // a list separated by ", ", each by its length, where no ISBN is yet
  Year,         // the first four digits in a row of a date
  YearCalibre,  // the same, calibre's 0101 (no date) left out
  Number,       // "8.0" as "8", "1.50" as "1.5"
  Publication,  // free text "Publisher (1979), Series": up to " ("
  HTML,         // a text that may hold HTML, as plain text (see HTMLToText)
  TextMore,     // a text added after the field's text so far, a blank line between
  Own,          // tomekit's own: the field's text as its edit row takes it (media::SetEditValue)
  // The reading life. A value that does not parse is left out and counted, never a refused row.
  Status,         // a status word: to-read, currently-reading, read, did-not-finish
  StatusLibib,    // Not begun, In progress, Completed, Abandoned
  ReadFlag,       // a flag: yes is read
  Shelf,          // Goodreads' exclusive shelf: read, currently-reading, to-read, or a tag
  Shelves,        // Goodreads' shelves: tags, without the statuses
  Collections,    // LibraryThing's: Wishlist is a wish, To Read to-read, the others tags
  OwnedCopies,    // a count: more than 0 is owned
  Rating,         // stars 0 to 5, rounded to quarters; 0 is none
  RatingTen,      // the same, a value above 5 halved (calibre's 0 to 10)
  Tags,           // tags separated by ","
  TagsSemicolon,  // by ";"
  Pages,          // a whole number
  Added,          // a date, YYYY-MM-DD or YYYY/MM/DD, a time after it allowed
  DateStarted,    // the start of the one reading
  DateRead,       // its end (or, beside DatesRead, the last reading's)
  DatesRead,      // readings separated by ",": "2021/03/01-2021/03/15"
  ReadCount,      // readings in all: those beyond the dated ones are undated, first
  Identifiers,    // calibre's "isbn:9780441172719,goodreads:234225": the ISBN, where none is
  ItemType,       // Libib's: a row that is not a book is skipped
  // Loans: the columns of a row make at most one, open unless it has the day it came back.
  Borrower,    // the name (tomekit's lent-to, LibraryThing's Lending Patron)
  LoanStatus,  // LibraryThing's Lending Status: out ("lent", "on loan") or back ("returned")
  LentOn,      // the day it went
  LoanDue,     // the day it is due
  LoanEnd,     // the day it came back
  Loaned,      // Tellico's flag: true is out, to a borrower not named
};

// One column of a program's file: its name as the header has it (lower case, trimmed), the rule,
// and for the rules that fill one text or flag, which. fallback: only where the field is still
// empty.
struct ColumnRule {
  std::string_view column;
  Take take;
  std::string media::Book::*text = nullptr;
  bool media::Book::*flag = nullptr;
  bool fallback = false;
  const media::Field* field = nullptr;  // Take::Own's
};

// A program whose export files import: recognised by its column names, read by its rules.
struct Dialect {
  std::string_view name;
  std::span<const std::string_view> allOf;  // every one of these columns
  std::span<const std::string_view> anyOf;  // and one of these, when any are given
  std::span<const ColumnRule> rules;
  // The series and volume are part of the title, "Dune (Dune, #1)".
  bool seriesInTitle = false;
  // A volume without a series is left out (calibre writes 1.0 for every book).
  bool volumeNeedsSeries = false;
  // tomekit's own files: an ISBN column's value that is no ISBN is kept as it is, and no ISBN-13
  // is made up, so that an exported file imports back as it was.
  bool ownFile = false;
  // LibraryThing's: a book with a Date Read is read, one with a Date Started alone is being read.
  bool statusFromDates = false;
};

// The dialect of a header (column names lower-cased and trimmed, to their index); tomekit's own
// when no other program's matches.
[[nodiscard]] const Dialect& DetectDialect(
    const std::unordered_map<std::string, std::size_t>& columns);

// Every dialect, tomekit's own last.
[[nodiscard]] std::span<const Dialect* const> Dialects();

}  // namespace tomekit::importer
