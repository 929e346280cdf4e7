#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "media/book.h"

namespace tomekit::media {

// The book's fields, once. The store's SQL, its bindings and the reading of a row, the details
// rows, the edit form and the CSV columns are all made from this table, so a field added here
// reaches every one of them.

enum class FieldKind {
  Text,      // one text
  Authors,   // a list of names, stored joined by ";"
  Flag,      // a boolean
  Status,    // Book::Status
  Rating,    // Book::Rating, in quarter stars
  Tags,      // Book::Tags
  Number,    // a whole number, 0 for none (Book::Pages)
  Date,      // a day, unknown or known (Book::Added)
  Readings,  // Book::Readings
  Loans,     // Book::Loans
};

struct Field {
  std::string_view label;   // as the details pane and the edit form show it
  std::string_view column;  // the SQL column; empty for a field kept in a table of its own
  std::string_view csv;     // tomekit's own CSV column name (lower case)
  std::size_t size = 0;     // characters the column holds; 0 for TEXT (see bytes)
  FieldKind kind = FieldKind::Text;
  int row = 0;  // the field's place in the details pane, from 0
  std::string Book::*text = nullptr;
  bool Book::*flag = nullptr;
  int Book::*number = nullptr;
  Date Book::*date = nullptr;
  bool searched = false;  // a filter's words are looked for in it
  // The store loads it trimmed of white space: a value from outside (an import, an edit) is
  // trimmed so too, so that the collection holds what a restart would load.
  bool trimmed = false;
  // It holds several lines: the book pane wraps it over the rows it needs and edits it in a text
  // area, where Enter breaks the line.
  bool multiline = false;
  // Holds a number more often than not: the JSON export writes a value that is a whole number as
  // a number, any other as a string.
  bool numeric = false;
  // Bytes of UTF-8 a TEXT column (size 0) holds.
  std::size_t bytes = 65535;
};

// A TEXT column holds this many bytes of UTF-8; a VARCHAR column holds its size in characters,
// whatever their bytes (utf8mb4). A MEDIUMTEXT column holds kMediumTextBytes.
inline constexpr std::size_t kTextColumnBytes = 65535;
inline constexpr std::size_t kMediumTextBytes = 16777215;

// In the order of the store's columns (after the ID), which is also the export's column order.
// The fields after Children's came with the reading life; Tags and Readings are kept in tables of
// their own.
inline constexpr std::size_t kFieldCount = 27;
inline const std::array<Field, kFieldCount> kFields{{
    {.label = "Title",
     .column = "title",
     .csv = "title",
     .size = 1024,
     .row = 0,
     .text = &Book::Title,
     .searched = true},
    {.label = "Authors",
     .column = "authors",
     .csv = "author",
     .size = 1024,
     .kind = FieldKind::Authors,
     .row = 1,
     .searched = true},
    {.label = "Sort Author",
     .column = "sortauthor",
     .csv = "authorlast",
     .size = 1024,
     .row = 2,
     .text = &Book::SortAuthor,
     .searched = true},
    {.label = "ISBN-10",
     .column = "isbn10",
     .csv = "isbn-10",
     .size = 10,
     .row = 3,
     .text = &Book::ISBN10,
     .searched = true},
    {.label = "ISBN-13",
     .column = "isbn13",
     .csv = "isbn-13",
     .size = 13,
     .row = 4,
     .text = &Book::ISBN13,
     .searched = true},
    {.label = "Format",
     .column = "format",
     .csv = "format",
     .size = 255,
     .row = 5,
     .text = &Book::Format},
    {.label = "Genre",
     .column = "genre",
     .csv = "genre",
     .size = 255,
     .row = 6,
     .text = &Book::Genre,
     .searched = true},
    {.label = "Publisher",
     .column = "publisher",
     .csv = "publisher",
     .size = 255,
     .row = 7,
     .text = &Book::Publisher,
     .searched = true},
    {.label = "Series",
     .column = "series",
     .csv = "series",
     .size = 255,
     .row = 8,
     .text = &Book::Series,
     .searched = true},
    {.label = "Volume",
     .column = "volume",
     .csv = "volume",
     .size = 255,
     .row = 9,
     .text = &Book::Volume},
    {.label = "Year",
     .column = "year",
     .csv = "year",
     .size = 10,
     .row = 10,
     .text = &Book::Year,
     .searched = true,
     .numeric = true},
    {.label = "Signed",
     .column = "signed",
     .csv = "signed",
     .kind = FieldKind::Flag,
     .row = 11,
     .flag = &Book::Signed},
    {.label = "Description",
     .column = "description",
     .csv = "description",
     .row = 25,
     .text = &Book::Description,
     .multiline = true},
    {.label = "Notes",
     .column = "notes",
     .csv = "notes",
     .row = 24,
     .text = &Book::Notes,
     .trimmed = true,
     .multiline = true},
    {.label = "Cover URL",
     .column = "coverurl",
     .csv = "coverurl",
     .size = 1024,
     .row = 23,
     .text = &Book::CoverURL},
    {.label = "Children's",
     .column = "childrens",
     .csv = "childrens",
     .kind = FieldKind::Flag,
     .row = 12,
     .flag = &Book::Childrens},
    {.label = "Status", .column = "status", .csv = "status", .kind = FieldKind::Status, .row = 13},
    {.label = "Owned",
     .column = "owned",
     .csv = "owned",
     .kind = FieldKind::Flag,
     .row = 14,
     .flag = &Book::Owned},
    {.label = "Rating",
     .column = "rating",
     .csv = "rating",
     .kind = FieldKind::Rating,
     .row = 15,
     .numeric = true},
    {.label = "Review",
     .column = "review",
     .csv = "review",
     .row = 26,
     .text = &Book::Review,
     .trimmed = true,
     .multiline = true,
     .bytes = kMediumTextBytes},
    {.label = "Tags", .column = {}, .csv = "tags", .size = 255, .kind = FieldKind::Tags, .row = 16},
    {.label = "Location",
     .column = "location",
     .csv = "location",
     .size = 255,
     .row = 17,
     .text = &Book::Location},
    {.label = "Pages",
     .column = "pages",
     .csv = "pages",
     .kind = FieldKind::Number,
     .row = 18,
     .number = &Book::Pages,
     .numeric = true},
    {.label = "Language",
     .column = "language",
     .csv = "language",
     .size = 255,
     .row = 19,
     .text = &Book::Language},
    {.label = "Added",
     .column = "added",
     .csv = "added",
     .kind = FieldKind::Date,
     .row = 20,
     .date = &Book::Added},
    {.label = "Readings", .column = {}, .csv = "readings", .kind = FieldKind::Readings, .row = 21},
    // The open loan is the CSV's lent-to, lent-on and due columns; past loans stay in the store.
    {.label = "Loan", .column = {}, .csv = "lent-to", .kind = FieldKind::Loans, .row = 22},
}};

// The field of tomekit's CSV column name, or nullptr; the field of a text member.
[[nodiscard]] const Field* FieldByCSV(std::string_view csv);
[[nodiscard]] const Field& FieldOf(std::string Book::*text);

// The fields in the details pane's order.
[[nodiscard]] const std::array<const Field*, kFieldCount>& DetailsOrder();

// The authors joined by sep: ";" as the store keeps them, ", " as the details show them and "; "
// as the edit form offers them.
[[nodiscard]] std::string JoinAuthors(const Book& b, std::string_view sep);

// Author names from one text: split at ";", each name trimmed of white space, empty names left
// out; a text without any name is one empty name, as the store reads an empty text back.
[[nodiscard]] std::vector<std::string> SplitAuthors(std::string_view text);

// Tags from one text: split at ",", each trimmed, empty ones and repeats (the same letters, any
// case) left out, in the order given.
[[nodiscard]] std::vector<std::string> SplitTags(std::string_view text);
[[nodiscard]] std::string JoinTags(const std::vector<std::string>& tags);

// "to-read", "currently-reading", "read", "did-not-finish", and "" for none.
[[nodiscard]] std::string_view StatusWord(ReadStatus s);
// One of StatusWord's words, any case, trimmed ("" is none).
[[nodiscard]] std::optional<ReadStatus> ParseStatus(std::string_view word);
// The next status, as Enter steps them: none, to-read, currently-reading, read, did-not-finish.
[[nodiscard]] ReadStatus NextStatus(ReadStatus s);

// Quarter stars as a number: 18 is "4.5", 17 "4.25", 20 "5", 0 "".
[[nodiscard]] std::string FormatRating(int quarters);
// "4.5", "4,5", "3", " 0.25 " to quarter stars; "" is 0 (none). Anything else, or a value outside
// 0.25 to 5 or between the quarters, is nothing.
[[nodiscard]] std::optional<int> ParseRating(std::string_view text);
// "★★★★½ 4.5": a star for each whole one, a half for a half or more, then the number.
[[nodiscard]] std::string RatingStars(int quarters);

// The value as the details pane shows it: a flag as "true" or "false", authors and tags joined by
// ", ", a rating as stars and its number, readings as dates.
[[nodiscard]] std::string DisplayValue(const Book& b, const Field& f);
// The value as the edit form offers it, and as the collection keeps it: authors joined by "; ",
// a rating as its number, readings as FormatReadings writes them; SetEditValue reads it back as
// it was.
[[nodiscard]] std::string EditValue(const Book& b, const Field& f);
// Stores an edited text: authors split as SplitAuthors does, a flag from "true"/"1" (anything else
// is false), a text as it is (trimmed where the field is), the other kinds parsed. A value that
// does not parse leaves the book as it was and says what is accepted.
[[nodiscard]] Status SetEditValue(Book& b, const Field& f, std::string_view value);

// Whether a and b hold the same value in f, and f's value copied from one book to another.
[[nodiscard]] bool SameValue(const Book& a, const Book& b, const Field& f);
void CopyValue(Book& to, const Book& from, const Field& f);
// Whether b holds no value in f (an empty text, no author, no tag, an unknown date, none; a flag
// is never empty).
[[nodiscard]] bool EmptyValue(const Book& b, const Field& f);

}  // namespace tomekit::media
