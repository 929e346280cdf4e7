#include "cli/pushdown.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "media/fields.h"

namespace tomekit::cli {
namespace {

using Term = collection::Matcher::Term;

const media::Field* TextField(std::string media::Book::*text) {
  const auto it = std::ranges::find(media::kFields, text, &media::Field::text);
  return it != std::ranges::end(media::kFields) && it->kind == media::FieldKind::Text ? &*it
                                                                                      : nullptr;
}

const media::Field* FieldOfKind(media::FieldKind kind) {
  const auto it = std::ranges::find(media::kFields, kind, &media::Field::kind);
  return it != std::ranges::end(media::kFields) ? &*it : nullptr;
}

// Where a word looks: the places of its field, or of every searched field and the tags for a
// plain word; none for a word the store cannot look for.
std::vector<const media::Field*> PlacesOf(const Term& t) {
  using media::Book;
  if (t.kind == Term::Kind::Plain) {
    std::vector<const media::Field*> all;
    for (const media::Field& f : media::kFields) {
      if (f.searched) all.push_back(&f);
    }
    all.push_back(FieldOfKind(media::FieldKind::Tags));
    return all;
  }
  const std::string_view name = collection::Matcher::FieldName(t.field);
  if (name == "title") return {TextField(&Book::Title)};
  if (name == "author")
    return {FieldOfKind(media::FieldKind::Authors), TextField(&Book::SortAuthor)};
  if (name == "series") return {TextField(&Book::Series)};
  if (name == "publisher") return {TextField(&Book::Publisher)};
  if (name == "genre") return {TextField(&Book::Genre)};
  if (name == "isbn") return {TextField(&Book::ISBN10), TextField(&Book::ISBN13)};
  if (name == "tag" || name == "tags") return {FieldOfKind(media::FieldKind::Tags)};
  if (name == "format") return {TextField(&Book::Format)};
  if (name == "location") return {TextField(&Book::Location)};
  if (name == "language") return {TextField(&Book::Language)};
  if (name == "lent") return {FieldOfKind(media::FieldKind::Loans)};
  return {};
}

}  // namespace

// Why the tests let every match through. The filter folds a text (collection/fold.h) and looks
// for the folded word in it; the folding of ASCII is its lowering (A-Z to a-z) and nothing more,
// and the search text raises the bytes below 0x03 to 0x03. So for a place whose text is all
// ASCII the folded text holds a word of bytes from 0x20 up exactly when the text lowered does,
// which the store's LIKE asks; a place with any other character passes whatever it holds. A word
// with a byte below 0x20 is not looked for. A word is found within one author or one tag, which
// the store's whole column (the authors joined by ";") or any one tag holds too. A negated word
// is left to the filter: a superset of the books that hold a word says nothing of those that do
// not. The numbers are the store's as it reads them (see BookQuery::Range); the other numbers and
// the days (status, read, added, overdue) are left to the filter.
database::BookQuery PushDown(const collection::Matcher& filter) {
  database::BookQuery q;
  if (!filter.Error().empty()) return q;
  for (const Term& t : filter.Terms()) {
    if (t.negated) continue;
    if (t.kind == Term::Kind::Number) {
      const std::string_view name = collection::Matcher::FieldName(t.field);
      const media::Field* f = nullptr;
      if (name == "year") f = TextField(&media::Book::Year);
      if (name == "pages") f = FieldOfKind(media::FieldKind::Number);
      if (name == "rating") f = FieldOfKind(media::FieldKind::Rating);
      if (f == nullptr) continue;
      // A book without the number (none, 0) never matches; the range keeps out none of those
      // with it.
      q.ranges.push_back({f, t.low, t.high});
      continue;
    }
    if (std::ranges::any_of(t.value, [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
      continue;
    std::vector<const media::Field*> places = PlacesOf(t);
    if (places.empty() || std::ranges::find(places, nullptr) != places.end()) continue;
    q.contains.push_back({std::move(places), t.value});
  }
  return q;
}

bool ReadsLists(const collection::Matcher& filter) {
  if (!filter.Error().empty()) return true;
  // The names whose fields are columns; a plain word looks at the tags too.
  constexpr std::array<std::string_view, 12> kColumns{"title",    "author", "series", "publisher",
                                                      "genre",    "isbn",   "format", "location",
                                                      "language", "year",   "pages",  "rating"};
  return std::ranges::any_of(filter.Terms(), [&](const Term& t) {
    return t.kind == Term::Kind::Plain ||
           std::ranges::find(kColumns, collection::Matcher::FieldName(t.field)) == kColumns.end();
  });
}

}  // namespace tomekit::cli
