// Books from a CSV file: the header's dialect, each row through its rules, the encodings.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "importer/csv.h"
#include "importer/dialects.h"
#include "importer/values.h"
#include "media/fields.h"
#include "media/isbn.h"
#include "unicode/space.h"

namespace tomekit::importer {
namespace {

using media::Book;

// Each code point to its simple lower-case form. Bytes that are not valid UTF-8 stay as they are.
std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  std::size_t left = s.size();
  while (left > 0) {
    if (*p < 0x80) {
      out.push_back(*p >= 'A' && *p <= 'Z' ? char(*p - 'A' + 'a') : char(*p));
      ++p;
      --left;
      continue;
    }
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(left), &cp);
    if (n <= 0) {
      out.push_back(static_cast<char>(*p));
      ++p;
      --left;
      continue;
    }
    std::array<utf8proc_uint8_t, 4> enc{};
    const utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(cp), enc.data());
    out.append(reinterpret_cast<const char*>(enc.data()), static_cast<std::size_t>(m));
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return out;
}

// Makes room for the rest of the books ahead of time when the input's size is known, from the
// bytes per row so far, so that a large file does not move all its books once per doubling. Held
// to 1024 times the books read so far, which bounds a poor guess.
void ReserveAhead(std::vector<Book>& books, std::vector<std::int64_t>& lines,
                  std::uint64_t consumed, std::optional<std::uint64_t> total) {
  constexpr std::size_t kFirst = 256;
  const std::size_t n = books.size();
  if (n < kFirst || n != books.capacity() || !total || consumed == 0 || *total <= consumed) {
    return;
  }
  const double rows =
      static_cast<double>(n) * static_cast<double>(*total) / static_cast<double>(consumed) * 1.1;
  const double capped = std::min(rows, static_cast<double>(n) * 1024.0);
  if (capped > static_cast<double>(n) * 2.0) {
    books.reserve(static_cast<std::size_t>(capped) + 1);
    lines.reserve(books.capacity());
  }
}

bool IsBlank(char c) noexcept {
  return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view s) noexcept {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A name trimmed, its runs of blanks made one.
std::string CleanName(std::string_view name) {
  const std::string_view t = unicode::TrimSpace(name);
  std::string out;
  out.reserve(t.size());
  for (const char c : t) {
    if (IsBlank(c)) {
      if (!out.empty() && out.back() == ' ') continue;
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// "Le Guin, Ursula K." as "Ursula K. Le Guin"; a name with no comma, or more than one, as given.
std::string FlipName(std::string_view lastFirst) {
  std::string name = CleanName(lastFirst);
  const std::size_t comma = name.find(',');
  if (comma == std::string::npos || name.find(',', comma + 1) != std::string::npos) return name;
  const std::string_view last = TrimBlanks(std::string_view(name).substr(0, comma));
  const std::string_view first = TrimBlanks(std::string_view(name).substr(comma + 1));
  if (last.empty() || first.empty()) return name;
  return fmt::format("{} {}", first, last);
}

// The first run of exactly four digits: "2021-01-19T22:41:16+01:00", "[1979]", "c1979".
std::string_view YearOf(std::string_view date) noexcept {
  std::size_t i = 0;
  while (i < date.size()) {
    if (date[i] < '0' || date[i] > '9') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < date.size() && date[j] >= '0' && date[j] <= '9') ++j;
    if (j - i == 4) return date.substr(i, 4);
    i = j;
  }
  return {};
}

// "8.0" as "8", "1.50" as "1.5"; anything that is not digits, a point and digits as given.
std::string_view NumberOf(std::string_view s) noexcept {
  const std::size_t point = s.find('.');
  if (point == std::string_view::npos || point == 0) return s;
  const auto digits = [](std::string_view d) {
    return std::ranges::all_of(d, [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(s.substr(0, point)) || !digits(s.substr(point + 1))) return s;
  while (s.back() == '0' && s.size() > point + 1) s.remove_suffix(1);
  if (s.back() == '.') s.remove_suffix(1);
  return s;
}

struct TitleSeries {
  std::string_view title;
  std::string_view series;
  std::string_view volume;
};

// "Dune (Dune, #1)" and "Gideon the Ninth (The Locked Tomb #1)"; of several series,
// "(A, #1; B, #2)", the first.
std::optional<TitleSeries> SeriesInTitle(std::string_view title) {
  const std::string_view t = TrimBlanks(title);
  if (!t.ends_with(')')) return std::nullopt;
  const std::size_t open = t.rfind(" (");
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view inner = t.substr(open + 2, t.size() - open - 3);
  inner = inner.substr(0, inner.find(';'));
  const std::size_t hash = inner.rfind('#');
  if (hash == std::string_view::npos) return std::nullopt;
  const std::string_view volume = TrimBlanks(inner.substr(hash + 1));
  std::string_view series = TrimBlanks(inner.substr(0, hash));
  if (series.ends_with(',')) series = TrimBlanks(series.substr(0, series.size() - 1));
  const std::string_view rest = TrimBlanks(t.substr(0, open));
  if (volume.empty() || series.empty() || rest.empty()) return std::nullopt;
  return TitleSeries{rest, series, volume};
}

// Splits s at every sep, each part given to f.
template <class F>
void ForEachPart(std::string_view s, std::string_view sep, F&& f) {
  for (;;) {
    const std::size_t at = s.find(sep);
    f(s.substr(0, at));
    if (at == std::string_view::npos) return;
    s.remove_prefix(at + sep.size());
  }
}

enum class FlagValue : std::uint8_t { No, Yes, Unknown };

// yes, true, 1 or y, in any case, is yes; no, false, 0, n or nothing is no. White space around
// does not count.
FlagValue FlagOf(std::string_view cell) {
  const std::string v = ToLower(unicode::TrimSpace(cell));
  if (v == "yes" || v == "true" || v == "1" || v == "y") return FlagValue::Yes;
  if (v.empty() || v == "no" || v == "false" || v == "0" || v == "n") return FlagValue::No;
  return FlagValue::Unknown;
}

// Whether s is a word of ASCII letters in any case: "Book" is "book".
bool SameWord(std::string_view s, std::string_view lower) noexcept {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// Goodreads' shelves that are statuses.
std::optional<media::ReadStatus> ShelfStatus(std::string_view shelf) noexcept {
  if (SameWord(shelf, "read")) return media::ReadStatus::Read;
  if (SameWord(shelf, "currently-reading")) return media::ReadStatus::CurrentlyReading;
  if (SameWord(shelf, "to-read")) return media::ReadStatus::ToRead;
  return std::nullopt;
}

std::optional<media::ReadStatus> LibibStatus(std::string_view word) noexcept {
  if (word.empty()) return media::ReadStatus::None;
  if (SameWord(word, "not begun")) return media::ReadStatus::ToRead;
  if (SameWord(word, "in progress")) return media::ReadStatus::CurrentlyReading;
  if (SameWord(word, "completed")) return media::ReadStatus::Read;
  if (SameWord(word, "abandoned")) return media::ReadStatus::DidNotFinish;
  return std::nullopt;
}

// The most readings a row's count makes: a file's Read Count of 99999 makes no more than this.
constexpr int kMostReadings = 100;

// Whether a rule's cells can fail to read, and so be counted among the values not understood.
bool Fallible(Take take) noexcept {
  switch (take) {
    case Take::Flag:
    case Take::Own:
    case Take::Status:
    case Take::StatusLibib:
    case Take::ReadFlag:
    case Take::OwnedCopies:
    case Take::Rating:
    case Take::RatingTen:
    case Take::Pages:
    case Take::Added:
    case Take::DateStarted:
    case Take::DateRead:
    case Take::DatesRead:
    case Take::ReadCount:
    case Take::LoanStatus:
    case Take::LentOn:
    case Take::LoanDue:
    case Take::LoanEnd:
    case Take::Loaned:
      return true;
    default:
      return false;
  }
}

// The field of the table that a text of the book is.
const media::Field* FieldOfText(std::string Book::*text) {
  for (const media::Field& f : media::kFields)
    if (f.text == text) return &f;
  return nullptr;
}

// Turns the records of one file into books by the rules of its dialect.
class BookMaker {
 public:
  BookMaker(const Dialect& dialect, const std::unordered_map<std::string, std::size_t>& columns)
      : dialect_(dialect) {
    for (const ColumnRule& rule : dialect.rules) {
      const auto it = columns.find(std::string(rule.column));
      if (it == columns.end()) continue;
      const media::Field* field = rule.text != nullptr ? FieldOfText(rule.text) : nullptr;
      const bool trimmed = field != nullptr && field->trimmed;
      if (rule.take == Take::Text && !rule.fallback && !trimmed) {
        texts_.push_back({rule.text, it->second});
      } else if (rule.take == Take::ItemType) {
        itemType_ = it->second;
      } else {
        bound_.push_back({&rule, it->second, trimmed, notes_.size()});
      }
      if (Fallible(rule.take)) notes_.push_back({rule.column, 0, {}});
      if (rule.flag != nullptr) givenFlags_.push_back(rule.flag);
      // Owned Copies and LibraryThing's collections say whether each book is owned too.
      if (rule.take == Take::OwnedCopies || rule.take == Take::Collections)
        givenFlags_.push_back(&Book::Owned);
      if (rule.text == &Book::Series) hasSeries_ = true;
      if (rule.text == &Book::Title) hasTitle_ = true;
    }
  }

  // Whether the record is of something else than a book (Libib's music, films and games).
  [[nodiscard]] bool NotABook(const Record& record) const {
    if (!itemType_) return false;
    const std::string_view type = TrimBlanks(record[*itemType_]);
    return !type.empty() && !SameWord(type, "book");
  }

  // Whether any column of the header is one the dialect reads.
  [[nodiscard]] bool ReadsAnyColumn() const noexcept { return !texts_.empty() || !bound_.empty(); }
  // Whether a column of the header gives the title.
  [[nodiscard]] bool HasTitle() const noexcept { return hasTitle_; }
  // Whether a column of the header sets this flag (else every book has it as a Book has it).
  [[nodiscard]] bool GivesFlag(bool Book::*flag) const noexcept {
    return std::ranges::find(givenFlags_, flag) != givenFlags_.end();
  }

  // Fills an empty book from the record on the given line; counts the ISBNs kept with a wrong
  // check digit.
  void Make(const Record& record, std::int64_t line, Book& b, std::size_t& badCheckDigits) {
    isbns_.clear();
    tags_.clear();
    life_ = {};
    std::string_view last;
    std::string_view first;
    // Most cells go to a text as they are: those first, in a loop of their own.
    for (const TextColumn& c : texts_) b.*c.text = record[c.index];
    for (const Bound& bound : bound_) {
      const ColumnRule& rule = *bound.rule;
      const std::string_view cell =
          bound.trimmed ? unicode::TrimSpace(record[bound.index]) : record[bound.index];
      switch (rule.take) {
        case Take::Text:
          SetText(b, rule, cell);
          break;
        case Take::Flag:
          // An empty cell leaves the default: a book is owned unless the file says otherwise.
          if (!unicode::TrimSpace(cell).empty()) b.*rule.flag = FlagAt(bound, cell, line);
          break;
        case Take::Authors:
          b.Authors = media::SplitAuthors(cell);
          break;
        case Take::NamesSemicolon:
          for (const std::string& n : media::SplitAuthors(cell)) AddAuthor(b, CleanName(n));
          break;
        case Take::Author:
          AddAuthor(b, CleanName(cell));
          break;
        case Take::Names:
          ForEachPart(cell, ", ", [&](std::string_view n) { AddAuthor(b, CleanName(n)); });
          break;
        case Take::NamesAnd:
          ForEachPart(cell, " & ", [&](std::string_view n) { AddAuthor(b, CleanName(n)); });
          break;
        case Take::NameLastFirst:
          AddAuthor(b, FlipName(cell));
          break;
        case Take::LastName:
          last = TrimBlanks(cell);
          break;
        case Take::FirstName:
          first = TrimBlanks(cell);
          break;
        case Take::ISBN10:
          if (!AddISBN(cell, media::ISBNShape::ISBN10) && dialect_.ownFile) b.ISBN10 = cell;
          break;
        case Take::ISBN13:
          if (!AddISBN(cell, media::ISBNShape::ISBN13) && dialect_.ownFile) b.ISBN13 = cell;
          break;
        case Take::ISBN:
          AddISBN(cell, media::ISBNShape::None);
          break;
        case Take::ISBNs:
          ForEachPart(cell, ",",
                      [&](std::string_view v) { AddISBN(v, media::ISBNShape::None, 2); });
          break;
        case Take::Year:
          SetText(b, rule, YearOf(cell));
          break;
        case Take::YearCalibre:
          if (const std::string_view y = YearOf(cell); y != "0101") SetText(b, rule, y);
          break;
        case Take::Number:
          SetText(b, rule, NumberOf(TrimBlanks(cell)));
          break;
        case Take::Publication:
          SetText(b, rule, TrimBlanks(cell.substr(0, cell.find(" ("))));
          break;
        case Take::HTML:
          // Most cells hold no markup: only those that may are rewritten.
          if (cell.find_first_of("<&") == std::string_view::npos) {
            SetText(b, rule, cell);
          } else {
            SetText(b, rule, HTMLToText(cell));
          }
          break;
        case Take::TextMore:
          AddText(b.*rule.text, cell);
          break;
        case Take::ItemType:
          break;
        default:
          if (!TakeLife(b, rule, cell)) Noted(bound, line);
          break;
      }
    }
    EndLife(b);
    if (b.SortAuthor.empty() && (!last.empty() || !first.empty())) {
      const std::string sort = last.empty() || first.empty()
                                   ? std::string(last.empty() ? first : last)
                                   : fmt::format("{}, {}", last, first);
      b.SortAuthor = sort;
    }
    if (!isbns_.empty()) PlaceISBNs(b, badCheckDigits);
    if (dialect_.seriesInTitle && !hasSeries_) {
      if (const auto s = SeriesInTitle(b.Title)) {
        const std::string title(s->title);
        b.Series = s->series;
        b.Volume = s->volume;
        b.Title = title;
      }
    }
    if (dialect_.volumeNeedsSeries && b.Series.empty()) b.Volume.clear();
    // No author is the one empty name, as the store reads an empty list back.
    if (b.Authors.empty()) b.Authors.emplace_back();
  }

  // Notes the cells of the record on the given line that do not read (a flag neither yes nor no,
  // a rating or a day that is none), as Make does, without making the book: for a reading that
  // only checks the rows.
  void Note(const Record& record, std::int64_t line) {
    for (const Bound& bound : bound_) {
      const ColumnRule& rule = *bound.rule;
      if (!Fallible(rule.take)) continue;
      const std::string_view cell = record[bound.index];
      if (rule.take == Take::Flag) {
        if (!unicode::TrimSpace(cell).empty()) FlagAt(bound, cell, line);
        continue;
      }
      // What the cell would give is thrown away: only whether it reads counts here.
      if (!TakeLife(scratch_, rule, cell)) Noted(bound, line);
    }
  }

  // The columns that had cells not understood.
  [[nodiscard]] std::vector<NotUnderstood> NotUnderstoodValues() const {
    std::vector<NotUnderstood> out;
    for (const NotUnderstood& n : notes_)
      if (n.count > 0) out.push_back(n);
    return out;
  }

 private:
  struct Bound {
    const ColumnRule* rule;
    std::size_t index;
    bool trimmed;      // the field is kept trimmed of white space
    std::size_t note;  // into notes_, for a rule whose cells can fail to read
  };
  // What a row tells of the reading life across its columns, put together once it is read.
  struct Life {
    std::string_view shelf;  // Goodreads' exclusive shelf
    bool toRead = false;     // LibraryThing's To Read collection
    media::Date started;
    media::Date finished;
    std::vector<media::Reading> dated;  // StoryGraph's Dates Read
    int count = 0;                      // readings in all, as the file counts them
    // The loan's columns.
    std::string_view borrower;
    std::optional<bool> out;  // what a status or a flag says: out, back, or nothing
    media::Date lent;
    media::Date due;
    media::Date returned;
  };
  struct TextColumn {
    std::string media::Book::*text;
    std::size_t index;
  };
  struct ISBNValue {
    std::string value;
    media::ISBNShape shape;
    int rank;  // 0: in its own column, 1: moved from the other one, 2: from a list
  };

  // A flag's cell as true or false; one neither yes nor no is false, and noted with its line.
  bool FlagAt(const Bound& bound, std::string_view cell, std::int64_t line) {
    switch (FlagOf(cell)) {
      case FlagValue::Yes:
        return true;
      case FlagValue::No:
        return false;
      case FlagValue::Unknown:
        break;
    }
    Noted(bound, line);
    return false;
  }

  void Noted(const Bound& bound, std::int64_t line) {
    // Only the rules whose cells can fail have a place among the notes.
    assert(Fallible(bound.rule->take) && bound.note < notes_.size());
    NotUnderstood& n = notes_[bound.note];
    if (n.lines.size() < NotUnderstood::kLinesKept) n.lines.push_back(line);
    ++n.count;
  }

  // The cells of the reading life's rules (and tomekit's own new columns), into the book or the
  // row's life_; false when the cell does not read, the book left as it was.
  bool TakeLife(Book& b, const ColumnRule& rule, std::string_view cell) {
    switch (rule.take) {
      case Take::Own:
        return static_cast<bool>(media::SetEditValue(b, *rule.field, cell));
      case Take::Status: {
        const auto s = media::ParseStatus(cell);
        if (s) b.Status = *s;
        return s.has_value();
      }
      case Take::StatusLibib: {
        const auto s = LibibStatus(TrimBlanks(cell));
        if (s) b.Status = *s;
        return s.has_value();
      }
      case Take::ReadFlag: {
        const FlagValue v = FlagOf(cell);
        if (v == FlagValue::Yes) b.Status = media::ReadStatus::Read;
        return v != FlagValue::Unknown;
      }
      case Take::Shelf:
        life_.shelf = TrimBlanks(cell);
        if (const auto s = ShelfStatus(life_.shelf)) {
          b.Status = *s;
        } else {
          AddTags(life_.shelf, ',');
        }
        return true;
      case Take::Shelves:
        ForEachPart(cell, ",", [&](std::string_view shelf) {
          if (!ShelfStatus(TrimBlanks(shelf))) AddTags(shelf, ',');
        });
        return true;
      case Take::Collections:
        ForEachPart(cell, ",", [&](std::string_view c) {
          c = TrimBlanks(c);
          if (SameWord(c, "wishlist")) {
            b.Owned = false;
          } else if (SameWord(c, "to read")) {
            life_.toRead = true;
          } else if (!SameWord(c, "your library")) {
            AddTags(c, ',');
          }
        });
        return true;
      case Take::OwnedCopies: {
        if (unicode::TrimSpace(cell).empty()) return true;
        const auto n = LooseCount(cell);
        if (n) b.Owned = *n > 0;
        return n.has_value();
      }
      case Take::Rating:
      case Take::RatingTen: {
        const auto r = LooseRating(cell, rule.take == Take::RatingTen);
        if (r) b.Rating = *r;
        return r.has_value();
      }
      case Take::Tags:
        AddTags(cell, ',');
        return true;
      case Take::TagsSemicolon:
        AddTags(cell, ';');
        return true;
      case Take::Pages: {
        const auto n = LooseCount(cell);
        if (n) b.Pages = *n;
        return n.has_value();
      }
      case Take::Added:
        return LooseDateInto(cell, b.Added);
      case Take::DateStarted:
        return LooseDateInto(cell, life_.started);
      case Take::DateRead:
        // Beside a list of the readings, the last one's end tells nothing more.
        return LooseDateInto(cell, life_.finished);
      case Take::DatesRead: {
        auto r = LooseReadings(cell);
        if (r) life_.dated = std::move(*r);
        return r.has_value();
      }
      case Take::ReadCount: {
        const auto n = LooseCount(cell);
        if (n) life_.count = std::min(*n, kMostReadings);
        return n.has_value();
      }
      case Take::Borrower:
        life_.borrower = TrimBlanks(cell);
        return true;
      case Take::LoanStatus: {
        const std::string_view s = TrimBlanks(cell);
        if (s.empty()) return true;
        for (const std::string_view w : {"lent", "on loan", "loaned", "out", "checked out"}) {
          if (SameWord(s, w)) life_.out = true;
        }
        for (const std::string_view w : {"returned", "available", "in", "not lent"}) {
          if (SameWord(s, w)) life_.out = false;
        }
        return life_.out.has_value();
      }
      case Take::Loaned: {
        const FlagValue v = FlagOf(cell);
        if (v != FlagValue::Unknown && !unicode::TrimSpace(cell).empty()) {
          life_.out = v == FlagValue::Yes;
        }
        return v != FlagValue::Unknown;
      }
      case Take::LentOn:
        return LooseDateInto(cell, life_.lent);
      case Take::LoanDue:
        return LooseDateInto(cell, life_.due);
      case Take::LoanEnd:
        return LooseDateInto(cell, life_.returned);
      case Take::Identifiers:
        ForEachPart(cell, ",", [&](std::string_view id) {
          id = TrimBlanks(id);
          if (id.starts_with("isbn:")) AddISBN(id.substr(5), media::ISBNShape::None, 2);
        });
        return true;
      default:
        return true;
    }
  }

  static bool LooseDateInto(std::string_view cell, media::Date& to) {
    const auto d = LooseDate(cell);
    if (d) to = *d;
    return d.has_value();
  }

  // Tags separated by sep, kept for SplitTags at the end of the row.
  void AddTags(std::string_view cell, char sep) {
    if (TrimBlanks(cell).empty()) return;
    if (!tags_.empty()) tags_ += ',';
    const std::size_t from = tags_.size();
    tags_ += cell;
    if (sep != ',')
      std::replace(tags_.begin() + static_cast<std::ptrdiff_t>(from), tags_.end(), sep, ',');
  }

  // The row's tags, readings and the status its dates tell.
  void EndLife(Book& b) {
    if (!tags_.empty()) b.Tags = media::SplitTags(tags_);
    Life& l = life_;
    std::vector<media::Reading>& r = b.Readings;
    if (!l.dated.empty()) {
      r = std::move(l.dated);
    } else if (l.started.Known() || l.finished.Known()) {
      // An end before the start is a mistake in one of them: the end, which marks the book
      // read, is kept.
      if (l.finished.Known() && l.finished < l.started) l.started = {};
      r.push_back({l.started, l.finished});
    }
    // The readings the file counts beyond those it dates came before them.
    const auto more = static_cast<std::size_t>(std::max(l.count, 0));
    if (more > r.size()) r.insert(r.begin(), more - r.size(), media::Reading{});
    EndLoan(b);
    if (dialect_.statusFromDates && b.Status == media::ReadStatus::None) {
      if (l.finished.Known()) {
        b.Status = media::ReadStatus::Read;
      } else if (l.started.Known()) {
        b.Status = media::ReadStatus::CurrentlyReading;
      } else if (l.toRead) {
        b.Status = media::ReadStatus::ToRead;
      }
    }
  }

  // The row's loan, if its columns tell of one: open unless it came back on a day given. Out to
  // nobody named (Tellico's Loaned) is out to "someone", so that the book shows as out and the
  // name can be put in later. Back on a day not given leaves no loan: a past loan is kept with
  // the day it ended.
  void EndLoan(Book& b) const {
    const Life& l = life_;
    const bool told = !l.borrower.empty() || l.lent.Known() || l.due.Known() ||
                      l.returned.Known() || l.out.value_or(false);
    if (!told || (l.out == false && !l.returned.Known())) return;
    std::string name(l.borrower.empty() ? kSomeone : l.borrower);
    // One line of the collection's text of the loans: no tab or line break in it.
    std::ranges::replace_if(
        name, [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    b.Loans = {{std::string(TrimBlanks(name)), l.lent, l.due, l.returned}};
  }
  static constexpr std::string_view kSomeone = "someone";

  // A text added to t after a blank line; an empty one adds nothing.
  static void AddText(std::string& t, std::string_view value) {
    value = unicode::TrimSpace(value);
    if (value.empty()) return;
    if (!t.empty()) t += "\n\n";
    t += value;
  }

  void SetText(Book& b, const ColumnRule& rule, std::string_view value) {
    std::string& t = b.*rule.text;
    if (value.empty() || (rule.fallback && !t.empty())) return;
    t = value;
  }

  void AddAuthor(Book& b, const std::string& name) {
    // The store keeps the names joined by ";" and reads them back split there: a ";" inside a
    // name would come back as two.
    if (name.find(';') != std::string::npos) {
      for (const std::string& n : media::SplitAuthors(name)) AddAuthor(b, CleanName(n));
      return;
    }
    if (!name.empty()) b.Authors.push_back(name);
  }

  // column: the shape the value's column is for, None for either.
  // False when the value is no ISBN.
  bool AddISBN(std::string_view cell, media::ISBNShape column, int rank = 0) {
    std::string v = media::CleanISBN(cell);
    const media::ISBNShape shape = media::ShapeOfISBN(v);
    // An id that is no ISBN, or a placeholder, would not fit or would match every other one.
    if (shape == media::ISBNShape::None || media::OneDigitRepeated(v)) return false;
    if (column != media::ISBNShape::None && column != shape) rank = std::max(rank, 1);
    isbns_.push_back({std::move(v), shape, rank});
    return true;
  }

  void PlaceISBNs(Book& b, std::size_t& badCheckDigits) {
    // By rank, stably: an insertion sort of the few values a row has, as std::stable_sort asks
    // for a buffer from the heap at every call.
    for (std::size_t i = 1; i < isbns_.size(); ++i) {
      for (std::size_t j = i; j > 0 && isbns_[j].rank < isbns_[j - 1].rank; --j) {
        std::swap(isbns_[j], isbns_[j - 1]);
      }
    }
    for (const ISBNValue& v : isbns_) {
      const bool ten = v.shape == media::ISBNShape::ISBN10;
      std::string& to = ten ? b.ISBN10 : b.ISBN13;
      if (!to.empty()) continue;
      to = v.value;
      if (!(ten ? media::ValidISBN10(v.value) : media::ValidISBN13(v.value))) ++badCheckDigits;
    }
    if (!dialect_.ownFile && b.ISBN13.empty() && media::ValidISBN10(b.ISBN10)) {
      b.ISBN13 = media::ISBN10To13(b.ISBN10);
    }
  }

  const Dialect& dialect_;
  // The rules whose column the header has, in the table's order: cells taken as they are, and
  // the others.
  std::vector<TextColumn> texts_;
  std::vector<Bound> bound_;
  std::vector<bool Book::*> givenFlags_;
  bool hasSeries_ = false;               // a column of the file gives the series
  bool hasTitle_ = false;                // and the title
  std::optional<std::size_t> itemType_;  // Libib's column of what each row is
  std::vector<ISBNValue> isbns_;
  std::string tags_;  // the row's tags so far, joined by ","
  Life life_;         // the row's
  Book scratch_;      // for Note
  // One for each column the header has whose cells can fail to read.
  std::vector<NotUnderstood> notes_;
};

// At most this many of a header's names, each cut to kNameShown bytes, in a refusal's message.
constexpr std::size_t kNamesShown = 8;
constexpr std::size_t kNameShown = 40;

// A name of the header as a message shows it: trimmed, cut short, its control characters as
// U+FFFD (a binary file's header holds any bytes).
std::string ShownName(std::string_view name) {
  name = unicode::TrimSpace(name);
  std::string out;
  std::size_t i = 0;
  while (i < name.size() && out.size() < kNameShown) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) {
      out += "\uFFFD";
      ++i;
      continue;
    }
    // Whole UTF-8 sequences only.
    std::size_t n = 1;
    while (i + n < name.size() && (static_cast<unsigned char>(name[i + n]) & 0xC0) == 0x80) ++n;
    out.append(name.substr(i, n));
    i += n;
  }
  if (i < name.size()) {
    while (!out.empty() && IsBlank(out.back())) out.pop_back();
    out += "…";
  }
  return out.empty() ? "\"\"" : out;
}

// "no column of this file is one that tomekit reads (Name, Writer, Code); its columns are
// title, author, …": the file's names, then those its dialect reads.
Error NoColumnRead(const Record& header, const Dialect& dialect) {
  std::string names;
  for (std::size_t i = 0; i < header.size() && i < kNamesShown; ++i) {
    if (i > 0) names += ", ";
    names += ShownName(header[i]);
  }
  if (header.size() > kNamesShown) names += ", …";
  std::vector<std::string_view> read;
  for (const ColumnRule& rule : dialect.rules)
    if (std::ranges::find(read, rule.column) == read.end()) read.push_back(rule.column);
  const std::string whose =
      dialect.ownFile ? "tomekit" : fmt::format("tomekit in {}'s files", dialect.name);
  return Error(fmt::format("no column of this file is one that {} reads ({}); its columns are {}",
                           whose, names, fmt::join(read, ", ")));
}

// The names of the header's columns that no rule of the dialect reads, in the file's order, as
// ShownName gives them; nameless columns and repeats left out.
std::vector<std::string> NotKept(const Record& header, const Dialect& dialect) {
  std::vector<std::string> out;
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < header.size(); ++i) {
    std::string name(unicode::TrimSpace(ToLower(header[i])));
    if (name.empty() || std::ranges::find(seen, name) != seen.end()) continue;
    const bool read = std::ranges::any_of(
        dialect.rules, [&](const ColumnRule& rule) { return rule.column == name; });
    if (!read) out.push_back(ShownName(header[i]));
    seen.push_back(std::move(name));
  }
  return out;
}

// A stream that notes whether a read of its input failed, so that the reader's errors can be told
// from the input's.
class NotingStream final : public ByteStream {
 public:
  explicit NotingStream(ByteStream& in) : in_(in) {}
  [[nodiscard]] Result<std::size_t> Read(std::span<char> buffer) override {
    auto n = in_.Read(buffer);
    failed_ = failed_ || !n;
    return n;
  }
  [[nodiscard]] std::optional<std::uint64_t> SizeHint() const override { return in_.SizeHint(); }
  [[nodiscard]] bool Failed() const noexcept { return failed_; }

 private:
  ByteStream& in_;
  bool failed_ = false;
};

// "line 4", "lines 4 and 9", "lines 4, 9, 12, 15, 20 and 3 more".
std::string LinesText(const NotUnderstood& n) {
  if (n.lines.size() == 1 && n.count == 1) return fmt::format("line {}", n.lines[0]);
  std::string out = "lines ";
  const std::size_t more = n.count - n.lines.size();
  for (std::size_t i = 0; i < n.lines.size(); ++i) {
    if (i > 0) out += i + 1 == n.lines.size() && more == 0 ? " and " : ", ";
    out += std::to_string(n.lines[i]);
  }
  if (more > 0) out += fmt::format(" and {} more", more);
  return out;
}

}  // namespace

// One reading of the input: the text, its records, the header's rules, and what the rows read so
// far told of the file (the rows refused, the flag values not understood).
struct BookReader::Impl {
  Impl(ByteStream& input, std::optional<Encoding> encoding,
       std::function<void(std::size_t)> booksRead)
      : in(input), given(encoding), onBook(std::move(booksRead)) {}

  // Starts a reading from the input's first byte and reads the header. A file that is none that
  // tomekit reads sets fileRefused.
  Status Start() {
    maker.reset();
    reader.reset();
    noting.reset();
    text = std::make_unique<TextStream>(in, given);
    noting = std::make_unique<NotingStream>(*text);
    reader = std::make_unique<CSVReader>(*noting, CSVReader::kCommaOrTab);
    rows = 0;
    notBooks = 0;
    badCheckDigits = 0;
    refused.clear();
    notKept.clear();
    fileRefused = false;
    const auto header = reader->Next(record);
    if (!header && noting->Failed()) return std::unexpected(header.error());
    if (!header) {
      // A first line that is no row of cells names no column either (a binary file, mostly).
      fileRefused = true;
      return Fail(
          fmt::format("no column of this file is one that tomekit reads: its first line is "
                      "no row of column names ({})",
                      header.error().Message()));
    }
    if (!*header) {
      fileRefused = true;
      return Fail(reader->Offset() == 0 ? "the file is empty"
                                        : "the file holds nothing but blank lines");
    }
    const auto columns = internal::parseHeader(record);
    dialect = &DetectDialect(columns);
    maker = std::make_unique<BookMaker>(*dialect, columns);
    notKept = NotKept(record, *dialect);
    // Books of blank fields would be stored for every row of a file whose columns mean nothing
    // here.
    if (!maker->ReadsAnyColumn()) {
      fileRefused = true;
      return std::unexpected(NoColumnRead(record, *dialect));
    }
    return {};
  }
  // Not UTF-8 after all: everything read so far is read again, as Windows-1252.
  [[nodiscard]] bool MustStartOver() const { return !given && text->Invalid(); }
  Status StartOver() {
    given = Encoding::Windows1252;
    if (auto rewound = in.Rewind(); !rewound) return rewound;
    return Start();
  }

  // Reads up to max rows, each that makes a book given to take (with its line), each that makes
  // none refused; the end of the input, a start over or an error.
  template <class Take>
  Result<Got> Read(std::size_t max, Take take) {
    for (std::size_t n = 0; n < max; ++n) {
      const auto more = reader->Next(record);
      if (!more || !*more) {
        if (MustStartOver()) {
          if (auto again = StartOver(); !again) return std::unexpected(again.error());
          return Got::Again;
        }
        if (!more) return std::unexpected(more.error());
        return Got::End;
      }
      if (maker->NotABook(record)) {
        ++notBooks;
        continue;
      }
      ++rows;
      if (!maker->HasTitle()) {
        // Without a title a book could be neither found nor told from the others.
        refused.push_back({reader->RecordLine(), "no title: the file has no column of titles"});
        continue;
      }
      take(reader->RecordLine());
    }
    return Got::Rows;
  }

  ByteStream& in;
  std::optional<Encoding> given;
  std::function<void(std::size_t)> onBook;
  std::unique_ptr<TextStream> text;
  std::unique_ptr<NotingStream> noting;  // over text: tells the input's errors from the reader's
  std::unique_ptr<CSVReader> reader;
  Record record;
  const importer::Dialect* dialect = nullptr;
  std::unique_ptr<BookMaker> maker;
  std::size_t rows = 0;
  std::size_t notBooks = 0;  // rows skipped, not counted among the rows
  std::size_t badCheckDigits = 0;
  std::vector<std::string> notKept;
  std::vector<RefusedRow> refused;
  bool fileRefused = false;
};

BookReader::BookReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BookReader::~BookReader() = default;

Result<std::unique_ptr<BookReader>> BookReader::Open(ByteStream& in,
                                                     std::optional<Encoding> encoding,
                                                     std::function<void(std::size_t)> onBook,
                                                     ReadResult* told) {
  auto impl = std::make_unique<Impl>(in, encoding, std::move(onBook));
  Status started = impl->Start();
  // A header that does not read as UTF-8 is read again before anything is handed over.
  if (impl->MustStartOver()) started = impl->StartOver();
  if (told != nullptr) {
    if (impl->dialect != nullptr) told->dialect = impl->dialect->name;
    told->encoding = impl->text->encoding();
    told->separator = impl->reader->Separator();
    told->crLineEnds = impl->reader->CRLineEnds();
    told->fileRefused = impl->fileRefused;
  }
  if (!started) return std::unexpected(std::move(started.error()));
  return std::unique_ptr<BookReader>(new BookReader(std::move(impl)));
}

Result<BookReader::Got> BookReader::Next(std::vector<Book>& books, std::vector<std::int64_t>& lines,
                                         std::size_t max) {
  Impl& r = *impl_;
  const std::optional<std::uint64_t> size = r.text->SizeHint();
  const bool unbounded = max == std::numeric_limits<std::size_t>::max();
  if (!unbounded && r.maker->HasTitle()) {
    books.reserve(books.size() + max);
    lines.reserve(books.capacity());
  }
  const auto got = r.Read(max, [&](std::int64_t line) {
    if (unbounded) ReserveAhead(books, lines, r.reader->Offset(), size);
    Book& book = books.emplace_back();
    lines.push_back(line);
    r.maker->Make(r.record, line, book, r.badCheckDigits);
    if (r.onBook) r.onBook(r.rows);
  });
  return got;
}

Result<BookReader::Got> BookReader::Skip(std::size_t max) {
  Impl& r = *impl_;
  return r.Read(max, [&r](std::int64_t line) { r.maker->Note(r.record, line); });
}

std::size_t BookReader::Rows() const noexcept {
  return impl_->rows;
}

std::string_view BookReader::Dialect() const noexcept {
  return impl_->dialect->name;
}

bool BookReader::GivesFlag(bool media::Book::*flag) const noexcept {
  return impl_->maker && impl_->maker->GivesFlag(flag);
}

Encoding BookReader::TextEncoding() const noexcept {
  return impl_->text->encoding();
}

std::size_t BookReader::BadCheckDigits() const noexcept {
  return impl_->badCheckDigits;
}

void BookReader::TakeNotes(ReadResult& out) {
  Impl& r = *impl_;
  out.dialect = r.dialect->name;
  out.encoding = r.text->encoding();
  out.badCheckDigits = r.badCheckDigits;
  out.separator = r.reader->Separator();
  out.crLineEnds = r.reader->CRLineEnds();
  out.refused = std::move(r.refused);
  r.refused.clear();
  out.notUnderstood = r.maker->NotUnderstoodValues();
  out.notBooks = r.notBooks;
  out.notKept = r.notKept;
}

Error NamedRefusal(const std::string& path, const Error& e) {
  const std::string name = std::filesystem::path(path).filename().string();
  return Error::Wrap((name.empty() ? path : name) + ": ", e);
}

Status ReadBooks(ByteStream& in, ReadResult& out,
                 const std::function<void(std::size_t booksRead)>& onBook) {
  out = ReadResult();
  auto reader = BookReader::Open(in, std::nullopt, onBook, &out);
  if (!reader) return std::unexpected(std::move(reader.error()));
  BookReader& r = **reader;
  for (;;) {
    const auto got = r.Next(out.books, out.lines, std::numeric_limits<std::size_t>::max());
    if (got && *got == BookReader::Got::Again) {
      out.books.clear();
      out.lines.clear();
      continue;
    }
    r.TakeNotes(out);
    if (!got) return std::unexpected(got.error());
    return {};
  }
}

std::vector<std::string> FileNotes(const ReadResult& read) {
  std::vector<std::string> notes;
  if (read.separator == ';') notes.emplace_back("separated by semicolons");
  if (read.crLineEnds) notes.emplace_back("lines ended by CR");
  return notes;
}

std::vector<std::string> LeftOutNotes(const ReadResult& read) {
  std::vector<std::string> notes;
  if (read.notBooks > 0) {
    notes.push_back(read.notBooks == 1
                        ? std::string("1 item that is not a book skipped")
                        : fmt::format("{} items that are not books skipped", read.notBooks));
  }
  if (!read.notKept.empty())
    notes.push_back(fmt::format("not kept: {}", fmt::join(read.notKept, ", ")));
  return notes;
}

std::vector<std::string> ValueNotes(const ReadResult& read) {
  std::vector<std::string> notes;
  notes.reserve(read.notUnderstood.size());
  for (const NotUnderstood& n : read.notUnderstood) {
    notes.push_back(fmt::format("{} value{} of {} not understood, {}", n.count,
                                n.count == 1 ? "" : "s", n.column, LinesText(n)));
  }
  return notes;
}

Result<ReadResult> ReadBookFile(const std::string& path,
                                const std::function<void(std::size_t booksRead)>& onBook) {
  auto file = FileStream::Open(path);
  if (!file) return std::unexpected(std::move(file.error()));
  ReadResult out;
  if (auto read = ReadBooks(*file, out, onBook); !read) {
    if (!out.fileRefused) return std::unexpected(std::move(read.error()));
    return std::unexpected(NamedRefusal(path, read.error()));
  }
  return out;
}

Status CSVToBooks(ByteStream& r, std::vector<media::Book>& books,
                  const std::function<void(std::size_t booksRead)>& onBook) {
  ReadResult out;
  const Status read = ReadBooks(r, out, onBook);
  books = std::move(out.books);
  return read;
}

Result<std::vector<media::Book>> CSVToBooks(ByteStream& r) {
  std::vector<media::Book> books;
  if (auto done = CSVToBooks(r, books); !done) return std::unexpected(std::move(done.error()));
  return books;
}

namespace internal {
namespace {

template <class Header>
std::unordered_map<std::string, std::size_t> ColumnsOf(const Header& header) {
  std::unordered_map<std::string, std::size_t> columns;
  for (std::size_t i = 0; i < header.size(); ++i) {
    columns[std::string(unicode::TrimSpace(ToLower(header[i])))] = i;
  }
  return columns;
}

}  // namespace

std::unordered_map<std::string, std::size_t> parseHeader(const std::vector<std::string>& header) {
  return ColumnsOf(header);
}

std::unordered_map<std::string, std::size_t> parseHeader(const Record& header) {
  return ColumnsOf(header);
}

}  // namespace internal

}  // namespace tomekit::importer
