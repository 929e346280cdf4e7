#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "media/book.h"

namespace tomekit::media {

// The book's fields, once. The store's SQL, its bindings and the reading of a row, the details
// rows, the edit form and the CSV columns are all made from this table, so a field added here
// reaches every one of them.

enum class FieldKind {
  Text,     // one text
  Authors,  // a list of names, stored joined by ";"
  Flag,     // a boolean
};

struct Field {
  std::string_view label;   // as the details pane and the edit form show it
  std::string_view column;  // the SQL column
  std::string_view csv;     // tomekit's own CSV column name (lower case)
  std::size_t size;         // characters the column holds; 0 for TEXT (see kTextColumnBytes)
  FieldKind kind;
  int row;  // the field's place in the details pane, from 0
  std::string Book::*text = nullptr;
  bool Book::*flag = nullptr;
  bool searched = false;  // a filter's words are looked for in it
  // The store loads it trimmed of white space: a value from outside (an import, an edit) is
  // trimmed so too, so that the collection holds what a restart would load.
  bool trimmed = false;
  // It holds several lines: the book pane wraps it over the rows it needs and edits it in a text
  // area, where Enter breaks the line.
  bool multiline = false;
  // Holds a number more often than not: the JSON export writes a value that is a whole number as
  // a number, any other as a string.
  bool number = false;
};

// A TEXT column (size 0 above) holds this many bytes of UTF-8; a VARCHAR column holds its size in
// characters, whatever their bytes (utf8mb4).
inline constexpr std::size_t kTextColumnBytes = 65535;

// In the order of the store's columns (after the ID), which is also the export's column order.
inline constexpr std::size_t kFieldCount = 16;
inline const std::array<Field, kFieldCount> kFields{{
    {"Title", "title", "title", 1024, FieldKind::Text, 0, &Book::Title, nullptr, true},
    {"Authors", "authors", "author", 1024, FieldKind::Authors, 1, nullptr, nullptr, true},
    {"Sort Author", "sortauthor", "authorlast", 1024, FieldKind::Text, 2, &Book::SortAuthor,
     nullptr, true},
    {"ISBN-10", "isbn10", "isbn-10", 10, FieldKind::Text, 3, &Book::ISBN10, nullptr, true},
    {"ISBN-13", "isbn13", "isbn-13", 13, FieldKind::Text, 4, &Book::ISBN13, nullptr, true},
    {"Format", "format", "format", 255, FieldKind::Text, 5, &Book::Format},
    {"Genre", "genre", "genre", 255, FieldKind::Text, 6, &Book::Genre, nullptr, true},
    {"Publisher", "publisher", "publisher", 255, FieldKind::Text, 7, &Book::Publisher, nullptr,
     true},
    {"Series", "series", "series", 255, FieldKind::Text, 8, &Book::Series, nullptr, true},
    {"Volume", "volume", "volume", 255, FieldKind::Text, 9, &Book::Volume},
    {"Year", "year", "year", 10, FieldKind::Text, 10, &Book::Year, nullptr, true, false, false,
     true},
    {"Signed", "signed", "signed", 0, FieldKind::Flag, 11, nullptr, &Book::Signed},
    {"Description", "description", "description", 0, FieldKind::Text, 15, &Book::Description,
     nullptr, false, false, true},
    {"Notes", "notes", "notes", 0, FieldKind::Text, 14, &Book::Notes, nullptr, false, true, true},
    {"Cover URL", "coverurl", "coverurl", 1024, FieldKind::Text, 13, &Book::CoverURL},
    {"Children's", "childrens", "childrens", 0, FieldKind::Flag, 12, nullptr, &Book::Childrens},
}};

// The fields in the details pane's order.
[[nodiscard]] const std::array<const Field*, kFieldCount>& DetailsOrder();

// The authors joined by sep: ";" as the store keeps them, ", " as the details show them and "; "
// as the edit form offers them.
[[nodiscard]] std::string JoinAuthors(const Book& b, std::string_view sep);

// Author names from one text: split at ";", each name trimmed of white space, empty names left
// out; a text without any name is one empty name, as the store reads an empty text back.
[[nodiscard]] std::vector<std::string> SplitAuthors(std::string_view text);

// The value as the details pane shows it: a flag as "true" or "false", authors joined by ", ".
[[nodiscard]] std::string DisplayValue(const Book& b, const Field& f);
// The value as the edit form offers it: authors joined by "; ", everything else as shown.
[[nodiscard]] std::string EditValue(const Book& b, const Field& f);
// Stores an edited text: authors split as SplitAuthors does, a flag from "true"/"1" (anything else
// is false), a text as it is (trimmed where the field is).
void SetEditValue(Book& b, const Field& f, std::string_view value);

}  // namespace tomekit::media
