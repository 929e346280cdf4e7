/*
 * Reads, writes, compares and copies single fields of a Book, steered by the entries of kFields.
 * An entry's kind selects the case in each switch; text, flag, number and date entries reach their
 * member through a pointer in the entry, while the other kinds stand for one fixed member of Book.
 * EditValue and SetEditValue are the two directions of the editable text, and DisplayValue falls
 * back on EditValue where a kind has no form of its own for display. A new kind needs a case in
 * all six switches.
 */
#include "media/fields.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "media/date.h"
#include "media/loans.h"
#include "unicode/space.h"

namespace tomekit::media {

namespace {

// Folds only A to Z. Other bytes must match exactly, so "É" and "é" count as different.
bool sameLettersAnyCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// Indexed by the value of ReadStatus, so the words must stay in the order of the enum; StatusWord
// and ParseStatus both rely on it.
constexpr std::string_view kStatusWords[] = {"", "to-read", "currently-reading", "read",
                                             "did-not-finish"};

}  // namespace

// The match is exact, case included. The result points into kFields itself, and is nullptr when no
// entry has this name.
const Field* FieldByCSV(std::string_view csv) {
  for (const Field& f : kFields)
    if (f.csv == csv) return &f;
  return nullptr;
}

const Field& FieldOf(std::string Book::*text) {
  for (const Field& f : kFields)
    if (f.text == text) return f;
  // A reference cannot say "none", so asking for a member outside the table throws.
  throw std::logic_error("no field of the table holds this text");
}

// Puts each field at the index given by its row. The rows must run from 0 to kFieldCount - 1 with
// none used twice, or a slot would stay null. The array is built on the first call and shared
// after that.
const std::array<const Field*, kFieldCount>& DetailsOrder() {
  static const std::array<const Field*, kFieldCount> order = [] {
    std::array<const Field*, kFieldCount> o{};
    for (const Field& f : kFields) o[static_cast<std::size_t>(f.row)] = &f;
    return o;
  }();
  return order;
}

std::string JoinAuthors(const Book& b, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < b.Authors.size(); ++i) {
    // Goes by position and not by whether out is empty, so an empty first name still gets its
    // separator.
    if (i > 0) out += sep;
    out += b.Authors[i];
  }
  return out;
}

std::vector<std::string> SplitAuthors(std::string_view text) {
  std::vector<std::string> names;
  for (;;) {
    const std::size_t semicolon = text.find(';');
    // "Frank Herbert; ; " names one author: a name left empty is no author.
    if (const std::string_view name = unicode::TrimSpace(text.substr(0, semicolon)); !name.empty())
      names.emplace_back(name);
    if (semicolon == std::string_view::npos) break;
    text.remove_prefix(semicolon + 1);
  }
  // The result always has at least one element: text without a name gives one empty name, which
  // EmptyValue counts as no author.
  if (names.empty()) names.emplace_back();
  return names;
}

// Keeps the first spelling of a tag and the order of arrival: "SF, space, sf" gives "SF" and
// "space".
std::vector<std::string> SplitTags(std::string_view text) {
  std::vector<std::string> tags;
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::string_view tag = unicode::TrimSpace(text.substr(0, comma));
    if (!tag.empty() && std::ranges::none_of(
                            tags, [&](const std::string& t) { return sameLettersAnyCase(t, tag); }))
      tags.emplace_back(tag);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return tags;
}

std::string JoinTags(const std::vector<std::string>& tags) {
  std::string out;
  for (const std::string& t : tags) {
    // Relies on tags not being empty, as SplitTags ensures; an empty first tag would lose its
    // separator.
    if (!out.empty()) out += ", ";
    out += t;
  }
  return out;
}

std::string_view StatusWord(ReadStatus s) {
  return kStatusWords[static_cast<std::size_t>(s)];
}

// Blank text matches the empty word at index 0 and so means None; nullopt is left for words that
// are not in the list.
std::optional<ReadStatus> ParseStatus(std::string_view word) {
  word = unicode::TrimSpace(word);
  for (std::size_t i = 0; i < std::size(kStatusWords); ++i)
    if (sameLettersAnyCase(word, kStatusWords[i])) return static_cast<ReadStatus>(i);
  return std::nullopt;
}

// Steps through the enum by value and wraps from the last status to None, so DidNotFinish must
// stay last and the values consecutive.
ReadStatus NextStatus(ReadStatus s) {
  return s == ReadStatus::DidNotFinish ? ReadStatus::None
                                       : static_cast<ReadStatus>(static_cast<int>(s) + 1);
}

std::string FormatRating(int quarters) {
  if (quarters <= 0) return {};
  static constexpr std::string_view kFractions[] = {"", ".25", ".5", ".75"};
  // 18 quarters give 18 / 4 = 4 and remainder 2, so "4.5".
  return fmt::format("{}{}", quarters / 4, kFractions[quarters % 4]);
}

std::optional<int> ParseRating(std::string_view text) {
  text = unicode::TrimSpace(text);
  // Blank text is the way to say "no rating"; a written "0" is refused by the range check at the
  // end.
  if (text.empty()) return 0;
  // A comma is taken as the decimal sign too. Zeros at the end of the fraction are dropped below,
  // so "4.50" reads as "4.5" and "4.0" as "4".
  const std::size_t point = text.find_first_of(".,");
  const std::string_view whole = text.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // Refuses a lone "." or ".0", while ".5" passes with no whole part and gives 2 quarters.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  int stars = 0;
  if (!whole.empty()) {
    if (!std::ranges::all_of(whole, [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    // Two digits are enough for any rating in range and keep the multiplication below small.
    if (whole.size() > 2 ||
        std::from_chars(whole.data(), whole.data() + whole.size(), stars).ec != std::errc{})
      return std::nullopt;
  }
  int quarter = 0;
  if (fraction == "25") {
    quarter = 1;
  } else if (fraction == "5") {
    quarter = 2;
  } else if (fraction == "75") {
    quarter = 3;
  } else if (!fraction.empty()) {
    return std::nullopt;
  }
  // "4.75" gives 4 * 4 + 3 = 19; "5.25" gives 21 and is refused.
  const int quarters = stars * 4 + quarter;
  if (quarters < 1 || quarters > 20) return std::nullopt;
  return quarters;
}

std::string RatingStars(int quarters) {
  if (quarters <= 0) return {};
  std::string out;
  for (int i = 0; i < quarters / 4; ++i) out += "★";
  // Stars show halves at the finest, rounded down: 19 quarters draw four stars and a half, 17 draw
  // four. The number after them keeps the exact value.
  if (quarters % 4 >= 2) out += "½";
  return out + " " + FormatRating(quarters);
}

std::string DisplayValue(const Book& b, const Field& f) {
  switch (f.kind) {
    case FieldKind::Authors:
      return JoinAuthors(b, ", ");
    case FieldKind::Flag:
      return b.*f.flag ? "true" : "false";
    case FieldKind::Rating:
      return RatingStars(b.Rating);
    case FieldKind::Readings:
      return DisplayReadings(b.Readings);
    case FieldKind::Loans:
      return DisplayLoans(b.Loans);
    // These kinds are shown just as they are edited.
    case FieldKind::Text:
    case FieldKind::Status:
    case FieldKind::Tags:
    case FieldKind::Number:
    case FieldKind::Date:
      break;
  }
  return EditValue(b, f);
}

std::string EditValue(const Book& b, const Field& f) {
  switch (f.kind) {
    case FieldKind::Text:
      return b.*f.text;
    case FieldKind::Authors:
      // Joined with the semicolon that SplitAuthors splits at, so a name with a comma in it, such
      // as "Herbert, Frank", stays whole on the way back.
      return JoinAuthors(b, "; ");
    case FieldKind::Flag:
      return b.*f.flag ? "true" : "false";
    case FieldKind::Status:
      return std::string(StatusWord(b.Status));
    case FieldKind::Rating:
      return FormatRating(b.Rating);
    case FieldKind::Tags:
      return JoinTags(b.Tags);
    case FieldKind::Number:
      // 0 stands for unknown and becomes empty text, which SetEditValue turns back into 0.
      return b.*f.number > 0 ? std::to_string(b.*f.number) : std::string();
    case FieldKind::Date:
      return FormatDate(b.*f.date);
    case FieldKind::Readings:
      return FormatReadings(b.Readings);
    case FieldKind::Loans:
      return FormatLoans(b.Loans);
  }
  return {};
}

// Values are parsed before anything is assigned, so a refused value leaves the book as it was.
// Authors, flags, text and tags accept any input.
Status SetEditValue(Book& b, const Field& f, std::string_view value) {
  switch (f.kind) {
    case FieldKind::Authors:
      b.Authors = SplitAuthors(value);
      return {};
    case FieldKind::Flag:
      // Only the exact words "true" and "1" set the flag; anything else, "TRUE" included, clears
      // it without an error.
      b.*f.flag = value == "true" || value == "1";
      return {};
    case FieldKind::Text:
      b.*f.text = f.trimmed ? unicode::TrimSpace(value) : value;
      return {};
    case FieldKind::Status: {
      const auto s = ParseStatus(value);
      if (!s) return Fail("a status is to-read, currently-reading, read, did-not-finish or empty");
      b.Status = *s;
      return {};
    }
    case FieldKind::Rating: {
      const auto r = ParseRating(value);
      if (!r) return Fail("a rating is 0.25 to 5 in quarter steps (such as 4.5), or empty");
      b.Rating = *r;
      return {};
    }
    case FieldKind::Tags:
      b.Tags = SplitTags(value);
      return {};
    case FieldKind::Number: {
      const std::string_view v = unicode::TrimSpace(value);
      int n = 0;
      // At most seven digits are allowed, so the number stays below ten million and fits an int.
      // The digit check keeps out signs; blank text skips all this and stores 0.
      if (!v.empty() &&
          (v.size() > 7 || !std::ranges::all_of(v, [](char c) { return c >= '0' && c <= '9'; }) ||
           std::from_chars(v.data(), v.data() + v.size(), n).ec != std::errc{}))
        return Fail(fmt::format("{} is a whole number, or empty", f.label));
      b.*f.number = n;
      return {};
    }
    case FieldKind::Date: {
      // Blank text has to be handled first, since ParseDate refuses it; it makes the date unknown.
      if (unicode::TrimSpace(value).empty()) {
        b.*f.date = Date{};
        return {};
      }
      const auto d = ParseDate(value);
      if (!d) return Fail(fmt::format("{} is a date as YYYY-MM-DD, or empty", f.label));
      b.*f.date = *d;
      return {};
    }
    case FieldKind::Readings: {
      auto r = ParseReadings(value);
      // The parser's own message is passed on, as it names the piece that was wrong.
      if (!r) return std::unexpected(r.error());
      b.Readings = std::move(*r);
      return {};
    }
    case FieldKind::Loans: {
      auto l = ParseLoans(value);
      if (!l) return std::unexpected(l.error());
      b.Loans = std::move(*l);
      return {};
    }
  }
  return {};
}

// Compares the stored values, not their text. The order of authors and tags counts, and an empty
// author list differs from a list with one empty name, though EmptyValue calls both empty.
bool SameValue(const Book& a, const Book& b, const Field& f) {
  switch (f.kind) {
    case FieldKind::Text:
      return a.*f.text == b.*f.text;
    case FieldKind::Authors:
      return a.Authors == b.Authors;
    case FieldKind::Flag:
      return a.*f.flag == b.*f.flag;
    case FieldKind::Status:
      return a.Status == b.Status;
    case FieldKind::Rating:
      return a.Rating == b.Rating;
    case FieldKind::Tags:
      return a.Tags == b.Tags;
    case FieldKind::Number:
      return a.*f.number == b.*f.number;
    case FieldKind::Date:
      return a.*f.date == b.*f.date;
    case FieldKind::Readings:
      return a.Readings == b.Readings;
    case FieldKind::Loans:
      return a.Loans == b.Loans;
  }
  return true;
}

// Copies the value as stored, without the parsing and checks of SetEditValue, and leaves the other
// fields of the target alone.
void CopyValue(Book& to, const Book& from, const Field& f) {
  switch (f.kind) {
    case FieldKind::Text:
      to.*f.text = from.*f.text;
      return;
    case FieldKind::Authors:
      to.Authors = from.Authors;
      return;
    case FieldKind::Flag:
      to.*f.flag = from.*f.flag;
      return;
    case FieldKind::Status:
      to.Status = from.Status;
      return;
    case FieldKind::Rating:
      to.Rating = from.Rating;
      return;
    case FieldKind::Tags:
      to.Tags = from.Tags;
      return;
    case FieldKind::Number:
      to.*f.number = from.*f.number;
      return;
    case FieldKind::Date:
      to.*f.date = from.*f.date;
      return;
    case FieldKind::Readings:
      to.Readings = from.Readings;
      return;
    case FieldKind::Loans:
      to.Loans = from.Loans;
      return;
  }
}

bool EmptyValue(const Book& b, const Field& f) {
  switch (f.kind) {
    case FieldKind::Text:
      return (b.*f.text).empty();
    case FieldKind::Authors:
      // One empty name is what SplitAuthors makes of blank text, so it counts as empty too.
      return b.Authors.empty() || (b.Authors.size() == 1 && b.Authors[0].empty());
    case FieldKind::Flag:
      // A flag is never empty, because false is a value like true.
      return false;
    case FieldKind::Status:
      return b.Status == ReadStatus::None;
    case FieldKind::Rating:
      return b.Rating == 0;
    case FieldKind::Tags:
      return b.Tags.empty();
    case FieldKind::Number:
      return b.*f.number == 0;
    case FieldKind::Date:
      return !(b.*f.date).Known();
    case FieldKind::Readings:
      return b.Readings.empty();
    case FieldKind::Loans:
      return b.Loans.empty();
  }
  return true;
}

}  // namespace tomekit::media
