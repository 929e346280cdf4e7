/*
 * Maps the columns of each supported program's export to the fields of a book, and picks the right
 * mapping for a header. Every program but tomekit has a constant rule table and a list of marker
 * columns, in two cases with a second list of which one is enough; tomekit's rules are built from
 * media::kFields. A Dialect ties these together with the program's options. DetectDialect tries
 * kDialects in order and returns the first whose markers are present, else tomekit's own. Dialects
 * hold only spans over the tables, so the tables must live as long and keep their place.
 */
#include "importer/dialects.h"

#include <algorithm>
#include <array>
#include <vector>

#include "media/fields.h"
#include "media/loans.h"

namespace tomekit::importer {
namespace {

using media::Book;
using std::string_view_literals::operator""sv;

// A mark only has to be in the header; it needs no rule. "book id" is looked for here but has no
// entry in the table below.
constexpr std::array kGoodreadsMarks{"book id"sv, "author l-f"sv, "exclusive shelf"sv};
// Two columns aim at Book::Year. The original publication year is a fallback, so it counts only
// where "year published" left the field empty; the nullptr before its true fills the flag slot.
const auto kGoodreads = std::to_array<ColumnRule>({
    {"title", Take::Text, &Book::Title},
    {"author", Take::Author},
    {"additional authors", Take::Names},
    {"author l-f", Take::Text, &Book::SortAuthor},
    {"isbn", Take::ISBN10},
    {"isbn13", Take::ISBN13},
    {"publisher", Take::Text, &Book::Publisher},
    {"binding", Take::Text, &Book::Format},
    {"year published", Take::Year, &Book::Year},
    {"original publication year", Take::Year, &Book::Year, nullptr, true},
    {"private notes", Take::Text, &Book::Notes},
    {"my rating", Take::Rating},
    {"exclusive shelf", Take::Shelf},
    {"bookshelves", Take::Shelves},
    {"owned copies", Take::OwnedCopies},
    {"my review", Take::HTML, &Book::Review},
    {"number of pages", Take::Pages},
    {"date added", Take::Added},
    {"date read", Take::DateRead},
    {"read count", Take::ReadCount},
});

// These three names have no separate 2021 spelling in the table below, so both generations of the
// file are recognised by the same marks.
constexpr std::array kStoryGraphMarks{"title"sv, "read status"sv, "star rating"sv};
const auto kStoryGraph = std::to_array<ColumnRule>({
    {"title", Take::Text, &Book::Title},
    {"authors", Take::Names},
    {"author", Take::Names},  // 2021
    {"isbn/uid", Take::ISBN},
    {"isbn", Take::ISBN},           // 2021
    {"contributors", Take::Names},  // with their roles: "Jane Doe (Translator)"
    {"format", Take::Text, &Book::Format},
    {"read status", Take::Status},
    {"owned?", Take::Flag, nullptr, &Book::Owned},
    {"star rating", Take::Rating},
    {"review", Take::HTML, &Book::Review},
    {"tags", Take::Tags},
    {"date added", Take::Added},
    {"dates read", Take::DatesRead},
    {"last date read", Take::DateRead},
    {"read count", Take::ReadCount},
});

// "book id" is a Goodreads mark too; "primary author" is what tells this header apart.
constexpr std::array kLibraryThingMarks{"book id"sv, "primary author"sv};
// A column may have several rules: "Herbert, Frank" under "primary author" becomes the author
// "Frank Herbert" and is also kept as written for SortAuthor. Both comment columns end in Notes,
// which is why the second uses TextMore: it adds to the private comment instead of competing with
// it.
const auto kLibraryThing = std::to_array<ColumnRule>({
    {"title", Take::Text, &Book::Title},
    {"primary author", Take::NameLastFirst},
    {"primary author", Take::Text, &Book::SortAuthor},
    {"secondary author", Take::NameLastFirst},
    {"publication", Take::Publication, &Book::Publisher},
    {"date", Take::Year, &Book::Year},
    {"isbn", Take::ISBN},
    {"isbns", Take::ISBNs},
    {"media", Take::Text, &Book::Format},
    {"private comment", Take::Text, &Book::Notes},
    {"comment", Take::TextMore, &Book::Notes},
    {"rating", Take::Rating},
    {"review", Take::HTML, &Book::Review},
    {"tags", Take::Tags},
    {"collections", Take::Collections},
    {"entry date", Take::Added},
    {"date started", Take::DateStarted},
    {"date read", Take::DateRead},
    {"page count", Take::Pages},
    {"languages", Take::Text, &Book::Language},
    {"lending patron", Take::Borrower},
    {"lending status", Take::LoanStatus},
    {"lending start", Take::LentOn},
    {"lending end", Take::LoanEnd},
});

constexpr std::array kLibibMarks{"item_type"sv, "ean_isbn13"sv};
// The names come twice: "creators" gives the authors, while "last_name" and "first_name" are the
// two halves of the sort author.
const auto kLibib = std::to_array<ColumnRule>({
    {"title", Take::Text, &Book::Title},
    {"creators", Take::Names},
    {"last_name", Take::LastName},
    {"first_name", Take::FirstName},
    {"ean_isbn13", Take::ISBN13},
    {"upc_isbn10", Take::ISBN10},
    {"description", Take::HTML, &Book::Description},
    {"publisher", Take::Text, &Book::Publisher},
    {"publish_date", Take::Year, &Book::Year},
    {"group", Take::Text, &Book::Series},
    {"notes", Take::Text, &Book::Notes},
    {"item_type", Take::ItemType},
    {"status", Take::StatusLibib},
    {"rating", Take::Rating},
    {"review", Take::HTML, &Book::Review},
    {"tags", Take::Tags},
    {"added", Take::Added},
    {"began", Take::DateStarted},
    {"completed", Take::DateRead},
});

// Title and authors alone are too common to name a program, so one of the six columns in
// kCalibreAny must be there as well. A header of title, authors and uuid is calibre's; one of just
// title and authors falls through to tomekit's own.
constexpr std::array kCalibreMarks{"title"sv, "authors"sv};
constexpr std::array kCalibreAny{"author_sort"sv, "title_sort"sv, "series_index"sv,
                                 "pubdate"sv,     "uuid"sv,       "identifiers"sv};
// The series index is a Number, so "1.0" is stored as "1", and a rating of 8 becomes 4 stars. The
// ISBN may come from "isbn" or from inside "identifiers", the latter only where none is set yet.
const auto kCalibre = std::to_array<ColumnRule>({
    {"title", Take::Text, &Book::Title},
    {"authors", Take::NamesAnd},
    {"author_sort", Take::Text, &Book::SortAuthor},
    {"isbn", Take::ISBN},
    {"publisher", Take::Text, &Book::Publisher},
    {"pubdate", Take::YearCalibre, &Book::Year},
    {"series", Take::Text, &Book::Series},
    {"series_index", Take::Number, &Book::Volume},
    {"comments", Take::HTML, &Book::Description},
    {"identifiers", Take::Identifiers},
    {"rating", Take::RatingTen},
    {"tags", Take::Tags},
    {"timestamp", Take::Added},
    {"languages", Take::Text, &Book::Language},
});

constexpr std::array kTellicoMarks{"title"sv};
// "lccn#" serves recognition only; no rule reads it.
constexpr std::array kTellicoAny{"isbn#"sv, "lccn#"sv};
const auto kTellico = std::to_array<ColumnRule>({
    {"title", Take::Text, &Book::Title},
    {"author", Take::NamesSemicolon},
    {"binding", Take::Text, &Book::Format},
    {"publisher", Take::Text, &Book::Publisher},
    {"publication year", Take::Year, &Book::Year},
    {"copyright year", Take::Year, &Book::Year, nullptr, true},
    {"isbn#", Take::ISBN},
    {"genre", Take::Text, &Book::Genre},
    {"series", Take::Text, &Book::Series},
    {"series number", Take::Text, &Book::Volume},
    {"signed", Take::Flag, nullptr, &Book::Signed},
    {"plot summary", Take::HTML, &Book::Description},
    {"comments", Take::HTML, &Book::Notes},
    {"read", Take::ReadFlag},
    {"loaned", Take::Loaned},
    {"rating", Take::Rating},
    {"keywords", Take::TagsSemicolon},
    {"pages", Take::Pages},
    {"language", Take::Text, &Book::Language},
    {"date created", Take::Added},
});

// tomekit's own columns, from the table of the book's fields: every cell as it is but the ISBNs'
// (cleaned, each to its own column), the authors split at ";", a flag read as yes or no, the
// reading life's fields parsed as the edit rows parse them.
const std::vector<ColumnRule>& TomekitRules() {
  // Built on the first call, which kTomekitDialect's initialiser makes, and never changed
  // afterwards: the dialect's span points into this vector.
  static const std::vector<ColumnRule> rules = [] {
    std::vector<ColumnRule> r;
    // Taken by reference because the Own rules store &f; the pointer must lead into kFields
    // itself, not to a copy that ends with the loop turn.
    for (const media::Field& f : media::kFields) {
      // There is no default: a field kind without a case here gets no rule, and its column would
      // not be imported.
      switch (f.kind) {
        case media::FieldKind::Text:
          // Hyphens and blanks would make an ISBN too long for its column.
          if (f.text == &Book::ISBN10) {
            // The ISBN fields are told by the member they fill, not by their column name. The rule
            // carries no text pointer, since the Take value itself says which ISBN column is
            // meant.
            r.push_back({f.csv, Take::ISBN10});
          } else if (f.text == &Book::ISBN13) {
            r.push_back({f.csv, Take::ISBN13});
          } else {
            r.push_back({f.csv, Take::Text, f.text});
          }
          break;
        case media::FieldKind::Authors:
          r.push_back({f.csv, Take::Authors});
          break;
        case media::FieldKind::Flag:
          r.push_back({f.csv, Take::Flag, nullptr, f.flag});
          break;
        case media::FieldKind::Status:
        case media::FieldKind::Rating:
        case media::FieldKind::Tags:
        case media::FieldKind::Number:
        case media::FieldKind::Date:
        case media::FieldKind::Readings:
          // As the export writes them, which is as the edit row shows them.
          r.push_back({f.csv, Take::Own, nullptr, nullptr, false, &f});
          break;
        // One field becomes three columns, named by kLoanColumns and not by f.csv. The indices
        // rely on its order: borrower, day lent, day due. No LoanEnd rule is made, so a loan read
        // this way is open.
        case media::FieldKind::Loans:
          // The open loan, as the export writes it.
          r.push_back({media::kLoanColumns[0], Take::Borrower});
          r.push_back({media::kLoanColumns[1], Take::LentOn});
          r.push_back({media::kLoanColumns[2], Take::LoanDue});
          break;
      }
    }
    return r;
  }();
  return rules;
}

// The flags after the rules are positional, in the order seriesInTitle, volumeNeedsSeries,
// ownFile, statusFromDates; those not given stay false. Here the one true is seriesInTitle.
const Dialect kGoodreadsDialect{"Goodreads", kGoodreadsMarks, {}, kGoodreads, true};
const Dialect kStoryGraphDialect{"StoryGraph", kStoryGraphMarks, {}, kStoryGraph};
// The fourth flag, statusFromDates, is the one set.
const Dialect kLibraryThingDialect{
    "LibraryThing", kLibraryThingMarks, {}, kLibraryThing, false, false, false, true};
const Dialect kLibibDialect{"Libib", kLibibMarks, {}, kLibib};
const Dialect kCalibreDialect{"calibre", kCalibreMarks, kCalibreAny, kCalibre, false, true};
const Dialect kTellicoDialect{"Tellico", kTellicoMarks, kTellicoAny, kTellico};
// Both mark lists are empty, so detection never matches this entry and returns it only as the
// default.
const Dialect kTomekitDialect{"tomekit", {}, {}, TomekitRules(), false, false, true};

// The order is the order of trial, and the first match wins. The size must equal the number of
// entries: with fewer, the rest would be null pointers, which DetectDialect dereferences.
const std::array<const Dialect*, 7> kDialects{
    &kGoodreadsDialect, &kStoryGraphDialect, &kLibraryThingDialect, &kLibibDialect,
    &kCalibreDialect,   &kTellicoDialect,    &kTomekitDialect,
};

}  // namespace

std::span<const Dialect* const> Dialects() {
  return kDialects;
}

const Dialect& DetectDialect(const std::unordered_map<std::string, std::size_t>& columns) {
  // The map is keyed by std::string with the default hash, so a string_view has to be made a
  // string for the lookup.
  const auto has = [&](std::string_view name) { return columns.contains(std::string(name)); };
  for (const Dialect* d : kDialects) {
    // all_of is true for an empty list, so without this an entry with no marks would match any
    // header and end the search.
    if (d->allOf.empty()) continue;
    if (!std::ranges::all_of(d->allOf, has)) continue;
    // any_of is false for an empty list, so the emptiness test is what lets dialects without a
    // second list, such as Goodreads, match at all.
    if (!d->anyOf.empty() && !std::ranges::any_of(d->anyOf, has)) continue;
    return *d;
  }
  return kTomekitDialect;
}

}  // namespace tomekit::importer
