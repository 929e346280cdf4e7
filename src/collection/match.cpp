#include "collection/match.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>

#include "collection/fold.h"
#include "media/date.h"
#include "media/fields.h"
#include "media/loans.h"
#include "unicode/space.h"
#include "unicode/utf8.h"

namespace tomekit::collection {

namespace {

// The bytes below 0x03 from from on raised to it, so that none is kFieldBreak or kItemBreak.
void raiseLow(std::string& s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) < 0x03) s[i] = '\x03';
  }
}

constexpr std::uint64_t bitOf(unsigned char c) noexcept {
  if (c >= 'a' && c <= 'z') return std::uint64_t{1} << (c - 'a');
  if (c >= '0' && c <= '9') return std::uint64_t{1} << (26 + c - '0');
  return std::uint64_t{1} << (36 + c % 28);
}

// bitOf of every byte, looked up: every book's mask is made as it joins the collection.
constexpr std::array<std::uint64_t, 256> kBits = [] {
  std::array<std::uint64_t, 256> bits{};
  for (std::size_t c = 0; c < bits.size(); ++c) bits[c] = bitOf(static_cast<unsigned char>(c));
  return bits;
}();

// How common a byte is in the folded texts of a library, roughly: the letters by their frequency in
// European languages, then blanks and digits; the bytes outside ASCII are rarer still.
int commonness(unsigned char c) noexcept {
  constexpr std::string_view kByFrequency = "eaoinrtsldcumhpgbfvywkzxqj";
  if (const std::size_t at = kByFrequency.find(static_cast<char>(c)); at != kByFrequency.npos)
    return 100 - static_cast<int>(at);
  if (c == ' ') return 100;
  if (c >= '0' && c <= '9') return 70;
  return c < 0x80 ? 60 : 50;
}

std::size_t anchorOf(std::string_view w) {
  std::size_t anchor = 0;
  for (std::size_t i = 1; i < w.size(); ++i) {
    if (commonness(static_cast<unsigned char>(w[i])) <
        commonness(static_cast<unsigned char>(w[anchor])))
      anchor = i;
  }
  return anchor;
}

// Whether w occurs in text: w's rarest byte found by memchr, then w compared around it. Most
// texts hold that byte at few places, and memchr skips the rest fast.
bool contains(std::string_view text, std::string_view w, std::size_t anchor) noexcept {
  if (text.size() < w.size()) return false;
  if (w.empty()) return true;
  const char* from = text.data() + anchor;
  const char* const last = text.data() + (text.size() - w.size()) + anchor;  // the anchor's last
  while (from <= last) {
    const auto* at = static_cast<const char*>(
        std::memchr(from, w[anchor], static_cast<std::size_t>(last - from) + 1));
    if (at == nullptr) return false;
    // Compared here, not by memcmp: a word is a few bytes, which a call costs more than.
    const char* const start = at - anchor;
    std::size_t i = 0;
    while (i < w.size() && start[i] == w[i]) ++i;
    if (i == w.size()) return true;
    from = at + 1;
  }
  return false;
}

// The field of a text that is piece i, counted from 0, of the n pieces kFieldBreak parts: looked
// for from the nearer end (the tags are the search text's last piece).
std::string_view pieceOf(std::string_view text, std::size_t i, std::size_t n) noexcept {
  if (2 * i < n) {
    std::size_t start = 0;
    for (std::size_t k = 0; k < i; ++k) {
      const std::size_t at = text.find(kFieldBreak, start);
      if (at == std::string_view::npos) return {};
      start = at + 1;
    }
    return text.substr(start, text.find(kFieldBreak, start) - start);
  }
  std::size_t end = text.size();
  for (std::size_t k = i + 1; k < n; ++k) {
    const void* at = memrchr(text.data(), kFieldBreak, end);
    if (at == nullptr) return {};
    end = static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
  }
  const void* before = end == 0 ? nullptr : memrchr(text.data(), kFieldBreak, end);
  const std::size_t start =
      before == nullptr
          ? 0
          : static_cast<std::size_t>(static_cast<const char*>(before) - text.data()) + 1;
  return text.substr(start, end - start);
}

void appendPiece(std::string_view text, bool& first, std::string& out) {
  if (!first) out.push_back(kFieldBreak);
  first = false;
  AppendSearchField(text, out);
}

void appendItems(const std::vector<std::string>& items, bool& first, std::string& out) {
  if (!first) out.push_back(kFieldBreak);
  first = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(kItemBreak);
    AppendSearchField(items[i], out);
  }
}

// The names a filter word may start with, and where each finds its value.
enum class Source : std::uint8_t { Search, Other, Numbers };
enum class Number : std::uint8_t { None, Status, Year, Rating, Pages, Read, Added, Due };
struct Name {
  std::string_view name;
  Source source = Source::Search;
  std::array<int, 2> pieces{-1, -1};  // of the search or other text
  Number number = Number::None;
  bool isbn = false;  // the value loses its hyphens and blanks
};

// The pieces of the search text: the searched fields in the table's order (the authors one
// piece), then the tags.
int searchPiece(std::string media::Book::*text) {
  int piece = 0;
  for (const media::Field& f : media::kFields) {
    if (!f.searched) continue;
    if (f.kind != media::FieldKind::Authors && f.text == text) return piece;
    ++piece;
  }
  return -1;
}

int authorsPiece() {
  int piece = 0;
  for (const media::Field& f : media::kFields) {
    if (!f.searched) continue;
    if (f.kind == media::FieldKind::Authors) return piece;
    ++piece;
  }
  return -1;
}

int tagsPiece() {
  static const int piece =
      static_cast<int>(std::ranges::count_if(media::kFields, &media::Field::searched));
  return piece;
}

// Format, location, language and the borrower (see AppendOtherText).
constexpr std::size_t kOtherPieces = 4;

const std::vector<Name>& names() {
  static const std::vector<Name> table = [] {
    const int tags = tagsPiece();
    return std::vector<Name>{
        {.name = "title", .pieces = {searchPiece(&media::Book::Title), -1}},
        {.name = "author", .pieces = {authorsPiece(), searchPiece(&media::Book::SortAuthor)}},
        {.name = "series", .pieces = {searchPiece(&media::Book::Series), -1}},
        {.name = "publisher", .pieces = {searchPiece(&media::Book::Publisher), -1}},
        {.name = "genre", .pieces = {searchPiece(&media::Book::Genre), -1}},
        {.name = "isbn",
         .pieces = {searchPiece(&media::Book::ISBN10), searchPiece(&media::Book::ISBN13)},
         .isbn = true},
        {.name = "tag", .pieces = {tags, -1}},
        {.name = "tags", .pieces = {tags, -1}},
        {.name = "format", .source = Source::Other, .pieces = {0, -1}},
        {.name = "location", .source = Source::Other, .pieces = {1, -1}},
        {.name = "language", .source = Source::Other, .pieces = {2, -1}},
        {.name = "lent", .source = Source::Other, .pieces = {3, -1}},
        {.name = "status", .source = Source::Numbers, .number = Number::Status},
        {.name = "year", .source = Source::Numbers, .number = Number::Year},
        {.name = "rating", .source = Source::Numbers, .number = Number::Rating},
        {.name = "pages", .source = Source::Numbers, .number = Number::Pages},
        {.name = "read", .source = Source::Numbers, .number = Number::Read},
        {.name = "added", .source = Source::Numbers, .number = Number::Added},
        {.name = "overdue", .source = Source::Numbers, .number = Number::Due},
    };
  }();
  return table;
}

constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kHighest = std::numeric_limits<std::int32_t>::max();

// A bound as typed, as the lowest and highest value it stands for (a year stands for its days).
struct Span {
  std::int32_t low, high;
};

bool allDigits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::int32_t> wholeNumber(std::string_view s) {
  std::int32_t n = 0;
  if (!allDigits(s) || s.size() > 9 ||
      std::from_chars(s.data(), s.data() + s.size(), n).ec != std::errc{})
    return std::nullopt;
  return n;
}

std::optional<Span> dayOrMonthOrYear(std::string_view s) {
  const auto year = s.size() >= 4 ? wholeNumber(s.substr(0, 4)) : std::nullopt;
  if (!year || *year < 1000) return std::nullopt;
  if (s.size() == 4) return Span{*year * 10000 + 101, *year * 10000 + 1231};
  const auto month = s.size() >= 7 && s[4] == '-' ? wholeNumber(s.substr(5, 2)) : std::nullopt;
  if (!month || *month < 1 || *month > 12) return std::nullopt;
  const std::int32_t m = *year * 10000 + *month * 100;
  if (s.size() == 7) return Span{m + 1, m + 31};
  const auto d = media::ParseDate(s);
  if (!d) return std::nullopt;
  return Span{DayNumber(*d), DayNumber(*d)};
}

// What one value of a number's field stands for; an error's message when it does not read.
std::optional<Span> bound(Number n, std::string_view v) {
  switch (n) {
    case Number::Year: {
      const bool negative = v.starts_with('-');
      const auto y = wholeNumber(negative ? v.substr(1) : v);
      if (!y) return std::nullopt;
      return Span{negative ? -*y : *y, negative ? -*y : *y};
    }
    case Number::Pages: {
      const auto p = wholeNumber(v);
      if (!p) return std::nullopt;
      return Span{*p, *p};
    }
    case Number::Rating: {
      const auto r = media::ParseRating(v);
      if (!r || *r < 1) return std::nullopt;
      return Span{*r, *r};
    }
    case Number::Read:
    case Number::Added:
      return dayOrMonthOrYear(v);
    case Number::Status:
    case Number::Due:
    case Number::None:
      break;
  }
  return std::nullopt;
}

std::string notRead(const Name& n, std::string_view v) {
  switch (n.number) {
    case Number::Rating:
      return fmt::format("{}: \"{}\" is not a rating (0.25 to 5)", n.name, v);
    case Number::Read:
    case Number::Added:
      return fmt::format("{}: \"{}\" is not a date (YYYY, YYYY-MM or YYYY-MM-DD)", n.name, v);
    case Number::Status:
      return fmt::format(
          "{}: \"{}\" is not a status (none, to-read, currently-reading, read, did-not-finish)",
          n.name, v);
    case Number::Due:
      return fmt::format("{}: takes no value (\"{}\")", n.name, v);
    default:
      return fmt::format("{}: \"{}\" is not a whole number", n.name, v);
  }
}

// The values of a number's field that the text after its name stands for; bad tells the part that
// did not read.
std::optional<Span> comparison(const Name& n, std::string_view v, std::string_view& bad,
                               media::Date today) {
  bad = v;
  if (n.number == Number::Due) {
    // Due before today; the number is 0 unless the book is out with a due day.
    if (!v.empty()) return std::nullopt;
    if (!today.Known()) return Span{kHighest, kLowest};
    return Span{1, DayNumber(today) - 1};
  }
  if (n.number == Number::Status) {
    if (v.empty()) return Span{1, kHighest};  // a status other than none
    if (v == "none") return Span{0, 0};
    const auto s = media::ParseStatus(v);
    if (!s || *s == media::ReadStatus::None) return std::nullopt;
    return Span{static_cast<std::int32_t>(*s), static_cast<std::int32_t>(*s)};
  }
  if (v.empty()) return Span{kLowest, kHighest};
  struct Op {
    std::string_view sign;
    int kind;
  };
  static constexpr Op kOps[] = {{">=", 0}, {"<=", 1}, {">", 2}, {"<", 3}, {"=", 4}};
  for (const Op& op : kOps) {
    if (!v.starts_with(op.sign)) continue;
    bad = v.substr(op.sign.size());
    const auto b = bound(n.number, bad);
    if (!b) return std::nullopt;
    switch (op.kind) {
      case 0:
        return Span{b->low, kHighest};
      case 1:
        return Span{kLowest, b->high};
      case 2:
        return Span{b->high == kHighest ? kHighest : b->high + 1, kHighest};
      case 3:
        return Span{kLowest, b->low == kLowest ? kLowest : b->low - 1};
      default:
        return b;
    }
  }
  if (const std::size_t dots = v.find(".."); dots != std::string_view::npos) {
    const std::string_view from = v.substr(0, dots);
    const std::string_view to = v.substr(dots + 2);
    if (from.empty() && to.empty()) return std::nullopt;
    Span s{kLowest, kHighest};
    if (!from.empty()) {
      bad = from;
      const auto b = bound(n.number, from);
      if (!b) return std::nullopt;
      s.low = b->low;
    }
    if (!to.empty()) {
      bad = to;
      const auto b = bound(n.number, to);
      if (!b) return std::nullopt;
      s.high = b->high;
    }
    return s;
  }
  return bound(n.number, v);
}

// Whether a book holds a value for a number's field, and which.
bool numberOf(Number n, const BookNumbers& b, std::int32_t& v) {
  switch (n) {
    case Number::Status:
      v = b.status;
      return true;
    case Number::Year:
      v = b.year;
      return b.year != BookNumbers::kNoYear;
    case Number::Rating:
      v = b.rating;
      return b.rating > 0;
    case Number::Pages:
      v = b.pages;
      return b.pages > 0;
    case Number::Read:
      v = b.lastRead;
      return b.lastRead > 0;
    case Number::Added:
      v = b.added;
      return b.added > 0;
    case Number::Due:
      v = b.due;
      return b.out && b.due > 0;
    case Number::None:
      break;
  }
  return false;
}

// A word cut from a filter: its text without quotes, where the name before its first ':' ends (when
// no quote came before it) and whether a '-' outside quotes starts it.
struct Token {
  std::string text;
  std::size_t colon = std::string::npos;
  bool negated = false;
  bool quoted = false;
};

std::vector<Token> tokens(std::string_view folded) {
  std::vector<Token> out;
  Token t;
  bool within = false;  // between two quotes
  const auto cut = [&] {
    if (t.negated && t.text.empty() && !t.quoted) {
      // A lone "-" is a word of its own.
      t.negated = false;
      t.text = "-";
    }
    if (!t.text.empty() || t.quoted) out.push_back(std::move(t));
    t = Token{};
  };
  std::size_t i = 0;
  while (i < folded.size()) {
    const std::size_t at = i;
    const char32_t c = unicode::DecodeNext(folded, i);
    if (c == U'"') {
      within = !within;
      t.quoted = true;
      continue;
    }
    if (!within && unicode::IsSpace(c)) {
      cut();
      continue;
    }
    if (!t.quoted) {
      if (c == U'-' && !t.negated && t.text.empty()) {
        t.negated = true;
        continue;
      }
      if (c == U':' && t.colon == std::string::npos) t.colon = t.text.size();
    }
    t.text.append(folded.substr(at, i - at));
  }
  cut();
  return out;
}

bool letters(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= 'a' && c <= 'z'; });
}

// Whether a book matching a must match b.
bool implies(const Matcher::Term& a, const Matcher::Term& b) {
  if (a.kind != b.kind || a.negated != b.negated || a.field != b.field) return false;
  if (a.kind == Matcher::Term::Kind::Number) {
    return a.negated ? a.low <= b.low && b.high <= a.high : b.low <= a.low && a.high <= b.high;
  }
  // A text that holds a value holds each piece of it; a text that lacks one lacks what holds it.
  return a.negated ? b.value.find(a.value) != std::string::npos
                   : a.value.find(b.value) != std::string::npos;
}

bool notEmpty(std::string_view piece) {
  return piece.find_first_not_of(kItemBreak) != std::string_view::npos;
}

}  // namespace

std::uint64_t LetterMask(std::string_view searchText) noexcept {
  std::uint64_t m = 0;
  for (const char c : searchText) m |= kBits[static_cast<unsigned char>(c)];
  return m;
}

void AppendSearchField(std::string_view text, std::string& out) {
  const std::size_t from = out.size();
  AppendFolded(text, out);
  raiseLow(out, from);
}

void AppendSearchText(const media::Book& b, std::string& out) {
  bool first = true;
  for (const media::Field& f : media::kFields) {
    if (!f.searched) continue;
    if (f.kind == media::FieldKind::Authors) {
      appendItems(b.Authors, first, out);
    } else {
      appendPiece(b.*f.text, first, out);
    }
  }
  appendItems(b.Tags, first, out);
}

std::string SearchText(const media::Book& b) {
  std::string out;
  AppendSearchText(b, out);
  return out;
}

void AppendOtherText(const media::Book& b, std::string& out) {
  // In the order of the names' pieces of Source::Other.
  bool first = true;
  appendPiece(b.Format, first, out);
  appendPiece(b.Location, first, out);
  appendPiece(b.Language, first, out);
  const media::Loan* loan = media::OpenLoan(b);
  appendPiece(loan != nullptr ? std::string_view(loan->Borrower) : std::string_view(), first, out);
}

std::string OtherText(const media::Book& b) {
  std::string out;
  AppendOtherText(b, out);
  return out;
}

std::int32_t YearNumber(std::string_view year) noexcept {
  const std::string_view y = unicode::TrimSpace(year);
  std::size_t i = 0;
  while (i < y.size() && (y[i] < '0' || y[i] > '9')) ++i;
  if (i == y.size()) return BookNumbers::kNoYear;
  std::size_t j = i;
  while (j < y.size() && y[j] >= '0' && y[j] <= '9') ++j;
  while (i + 1 < j && y[i] == '0') ++i;
  std::int32_t n = 999'999'999;  // more digits than a year has
  if (j - i <= 9) (void)std::from_chars(y.data() + i, y.data() + j, n);
  // As the year order reads it: a "-" right before the digits, at the start, is before the era.
  const bool negative = i == 1 && y[0] == '-';
  return negative ? -n : n;
}

BookNumbers NumbersOf(const media::Book& b) {
  BookNumbers n;
  n.year = YearNumber(b.Year);
  n.added = DayNumber(b.Added);
  n.pages = b.Pages;
  n.rating = static_cast<std::uint8_t>(std::clamp(b.Rating, 0, 255));
  n.status = static_cast<std::uint8_t>(b.Status);
  int finished = 0;
  for (const media::Reading& r : b.Readings) {
    if (!r.Finished.Known()) continue;
    ++finished;
    const std::int32_t day = DayNumber(r.Finished);
    n.lastRead = std::max(n.lastRead, day);
    n.firstRead = n.firstRead == 0 ? day : std::min(n.firstRead, day);
  }
  n.finished = static_cast<std::uint8_t>(std::min(finished, 255));
  if (const media::Loan* loan = media::OpenLoan(b)) {
    n.out = true;
    n.due = DayNumber(loan->Due);
  }
  return n;
}

Matcher::Matcher(std::string_view text, media::Date today) {
  // Folding first, splitting second: a compatibility form may hold a blank (U+00A0 is one).
  std::string folded = Folded(text);
  raiseLow(folded, 0);
  for (Token& t : tokens(folded)) {
    Term term;
    term.negated = t.negated;
    std::string word = t.negated ? "-" : "";
    if (t.colon != std::string::npos && letters(std::string_view(t.text).substr(0, t.colon))) {
      const std::string_view name = std::string_view(t.text).substr(0, t.colon);
      const auto& table = names();
      const auto it = std::ranges::find(table, name, &Name::name);
      if (it == table.end()) {
        error_ = fmt::format("no field \"{}\"", name);
        break;
      }
      term.field = static_cast<std::uint8_t>(it - table.begin());
      std::string value = t.text.substr(t.colon + 1);
      if (it->source == Source::Numbers) {
        std::string_view bad;
        const auto span = comparison(*it, value, bad, today);
        if (!span) {
          error_ = notRead(*it, bad);
          break;
        }
        term.kind = Term::Kind::Number;
        term.low = span->low;
        term.high = span->high;
        word += fmt::format("{}:{}..{}", it->name, term.low, term.high);
      } else {
        if (it->isbn) std::erase_if(value, [](char c) { return c == '-' || c == ' '; });
        term.kind = Term::Kind::Text;
        term.value = std::move(value);
        word += fmt::format("{}:{}", it->name, term.value);
      }
    } else {
      term.value = std::move(t.text);
      if (term.value.empty()) continue;  // an empty phrase
      word += term.value;
    }
    terms_.push_back(std::move(term));
    words_.push_back(std::move(word));
  }
  if (!error_.empty()) {
    terms_.clear();
    words_.clear();
  }
  finish();
}

void Matcher::finish() {
  needed_ = 0;
  readsText_ = false;
  readsReadings_ = false;
  maskDecides_ = !terms_.empty() && std::ranges::all_of(terms_, [](const Term& t) {
    const std::string& w = t.value;
    return t.kind == Term::Kind::Plain && !t.negated && w.size() == 1 &&
           ((w[0] >= 'a' && w[0] <= 'z') || (w[0] >= '0' && w[0] <= '9'));
  });
  for (Term& t : terms_) {
    if (t.kind == Term::Kind::Number) {
      readsReadings_ = readsReadings_ || names()[t.field].number == Number::Read;
      continue;
    }
    readsText_ = true;
    // The mask is the search text's alone.
    if (!t.negated && (t.kind == Term::Kind::Plain || names()[t.field].source == Source::Search))
      needed_ |= LetterMask(t.value);
    t.anchor = anchorOf(t.value);
  }
}

std::string_view Matcher::FieldName(std::uint8_t field) {
  return field < names().size() ? names()[field].name : std::string_view();
}

bool Matcher::Narrows(const Matcher& wider) const {
  if (!error_.empty() || !wider.error_.empty()) return false;
  return std::ranges::all_of(wider.terms_, [&](const Term& w) {
    return std::ranges::any_of(terms_, [&](const Term& mine) { return implies(mine, w); });
  });
}

Matcher Matcher::Beyond(const Matcher& wider) const {
  Matcher rest;
  rest.error_ = error_;
  for (std::size_t i = 0; i < terms_.size(); ++i) {
    if (std::ranges::none_of(wider.terms_,
                             [&](const Term& old) { return implies(old, terms_[i]); })) {
      rest.terms_.push_back(terms_[i]);
      rest.words_.push_back(words_[i]);
    }
  }
  rest.finish();
  return rest;
}

bool Matcher::Matches(const Haystack& h) const {
  if (!error_.empty()) return false;
  for (const Term& t : terms_) {
    bool found = false;
    switch (t.kind) {
      case Term::Kind::Plain:
        found = contains(h.search, t.value, t.anchor);
        break;
      case Term::Kind::Text: {
        const Name& n = names()[t.field];
        const bool other = n.source == Source::Other;
        const std::string_view text = other ? h.other : h.search;
        const std::size_t pieces = other ? kOtherPieces : static_cast<std::size_t>(tagsPiece()) + 1;
        for (const int p : n.pieces) {
          if (p < 0) continue;
          const std::string_view piece = pieceOf(text, static_cast<std::size_t>(p), pieces);
          found = t.value.empty() ? notEmpty(piece) : contains(piece, t.value, t.anchor);
          if (found) break;
        }
        break;
      }
      case Term::Kind::Number: {
        const Number n = names()[t.field].number;
        if (n == Number::Read && h.numbers.finished == 2) {
          // The earliest end and the latest are the only two.
          const std::int32_t first = h.numbers.firstRead;
          const std::int32_t last = h.numbers.lastRead;
          found = (t.low <= first && first <= t.high) || (t.low <= last && last <= t.high);
          break;
        }
        if (n == Number::Read && h.numbers.finished > 2 && !h.readings.empty()) {
          // Any reading's end, not only the latest.
          const auto readings = media::ParseReadings(h.readings);
          if (readings) {
            for (const media::Reading& r : *readings) {
              const std::int32_t day = DayNumber(r.Finished);
              found = found || (day > 0 && t.low <= day && day <= t.high);
            }
          }
          break;
        }
        std::int32_t v = 0;
        found = numberOf(n, h.numbers, v) && t.low <= v && v <= t.high;
        break;
      }
    }
    if (found == t.negated) return false;
  }
  return true;
}

bool Matcher::Matches(std::string_view searchText) const {
  Haystack h;
  h.search = searchText;
  return Matches(h);
}

bool Matcher::Matches(const media::Book& b) const {
  const std::string search = SearchText(b);
  const std::string other = OtherText(b);
  const std::string readings = media::FormatReadings(b.Readings);
  return Matches(Haystack{search, other, NumbersOf(b), readings});
}

}  // namespace tomekit::collection
