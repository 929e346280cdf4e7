#include "collection/duplicates.h"

#include <array>
#include <bit>
#include <cassert>
#include <functional>

#include "collection/fold.h"
#include "media/isbn.h"
#include "unicode/space.h"
#include "unicode/utf8.h"

namespace tomekit::collection {

namespace {

// An ISBN as the import cleans it, an ISBN-10 as its ISBN-13, so that both name one book.
std::string isbnKey(std::string_view isbn) {
  std::string key = media::CleanISBN(isbn);
  if (media::ShapeOfISBN(key) == media::ISBNShape::ISBN10) return media::ISBN10To13(key);
  return key;
}

// unicode::IsSpace of an ASCII byte.
constexpr bool isASCIISpace(char c) noexcept {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// FoldForComparing of text, appended to out; scratch holds the folded text on the way.
void appendComparing(std::string_view text, std::string& scratch, std::string& out) {
  if (IsASCII(text)) {
    // Folds to itself in lower case: only the blanks go.
    for (const char c : text) {
      if (!isASCIISpace(c)) out.push_back(LowerASCII(c));
    }
    return;
  }
  scratch.clear();
  AppendFolded(text, scratch);
  for (std::size_t i = 0; i < scratch.size();) {
    const std::size_t at = i;
    if (!unicode::IsSpace(unicode::DecodeNext(scratch, i))) out.append(scratch, at, i - at);
  }
}

// The title and the first author, compared as FoldForComparing makes them, into key.
void titleKey(std::string_view title, std::string_view firstAuthor, std::string& scratch,
              std::string& key) {
  key.clear();
  appendComparing(title, scratch, key);
  key.push_back('\x1f');
  appendComparing(firstAuthor, scratch, key);
}

void titleKey(const media::Book& b, std::string& scratch, std::string& key) {
  titleKey(b.Title, b.Authors.empty() ? std::string_view() : std::string_view(b.Authors[0]),
           scratch, key);
}

void titleKey(const BookView& b, std::string& scratch, std::string& key) {
  titleKey(b.Title(), b.AuthorCount() == 0 ? std::string_view() : b.Author(0), scratch, key);
}

// 32 bits of the key's hash, which both place it and tell it from most others; never 0, which
// marks a free place.
std::uint32_t hashOf(std::string_view key) {
  const std::uint64_t h = std::hash<std::string_view>{}(key);
  const auto folded = static_cast<std::uint32_t>(h ^ (h >> 32U));
  return folded == 0 ? 1 : folded;
}

bool hasISBN(const media::Book& b) {
  return !isbnKey(b.ISBN13).empty() || !isbnKey(b.ISBN10).empty();
}

}  // namespace

std::string FoldForComparing(std::string_view text) {
  std::string scratch;
  std::string out;
  appendComparing(text, scratch, out);
  return out;
}

void HeldIndex::Table::Reserve(std::size_t n) {
  // At most half full, so that a look-up stops soon at a free place.
  const std::size_t size = std::bit_ceil(std::max<std::size_t>(64, 2 * n));
  if (size <= entries.size()) return;
  Table bigger;
  bigger.entries.assign(size, Entry{});
  for (const Entry& e : entries) {
    if (e.hash != 0) bigger.Insert(e.hash, e.book);
  }
  *this = std::move(bigger);
}

void HeldIndex::Table::Insert(std::uint32_t hash, std::uint32_t book) {
  if (2 * (used + 1) > entries.size()) Reserve(std::max<std::size_t>(used + 1, entries.size()));
  const std::size_t mask = entries.size() - 1;
  std::size_t i = hash & mask;
  while (entries[i].hash != 0) i = (i + 1) & mask;
  entries[i] = Entry{hash, book};
  ++used;
}

template <class F>
bool HeldIndex::Table::Any(std::uint32_t hash, F f) const {
  if (entries.empty()) return false;
  const std::size_t mask = entries.size() - 1;
  for (std::size_t i = hash & mask; entries[i].hash != 0; i = (i + 1) & mask) {
    if (entries[i].hash == hash && f(entries[i].book)) return true;
  }
  return false;
}

HeldIndex::HeldIndex(const Collection& c) : books_(c.All()) {
  assert(books_.size() < (std::size_t{1} << 32));
  // Mostly one ISBN a book, an ISBN-10 being its ISBN-13 too: room for as many without growing.
  isbns_.Reserve(books_.size());
}

bool HeldIndex::Step(std::size_t n) {
  if (phase_ != Phase::ISBNs && phase_ != Phase::Titles) return false;
  const std::size_t end = std::min(books_.size(), next_ + n);
  Table& table = phase_ == Phase::Titles ? titles_ : isbns_;
  // The keys of a few dozen books are hashed first and put in afterwards, in the same order: a
  // place in a table of a million keys is mostly a miss of the cache, and the puts of a group do
  // not wait on each other's misses as they would between the making of two keys.
  std::array<Table::Entry, 128> group{};
  std::size_t grouped = 0;
  const auto put = [&] {
    for (std::size_t k = 0; k < grouped; ++k) table.Insert(group[k].hash, group[k].book);
    grouped = 0;
  };
  for (; next_ < end; ++next_) {
    if (grouped + 2 > group.size()) put();
    const BookView& b = books_[next_];
    const auto place = static_cast<std::uint32_t>(next_);
    if (phase_ == Phase::Titles) {
      titleKey(b, scratch_, key_);
      group[grouped++] = {hashOf(key_), place};
      continue;
    }
    const std::string isbn13 = isbnKey(b.Text(&media::Book::ISBN13));
    const std::string isbn10 = isbnKey(b.Text(&media::Book::ISBN10));
    if (!isbn13.empty()) group[grouped++] = {hashOf(isbn13), place};
    if (!isbn10.empty() && isbn10 != isbn13) group[grouped++] = {hashOf(isbn10), place};
  }
  put();
  if (next_ < books_.size()) return true;
  if (phase_ == Phase::Titles) {
    phase_ = Phase::Done;
    return false;
  }
  // The ISBNs are all in; the titles wait until a book asks for them.
  phase_ = Phase::ISBNsDone;
  if (wantTitles_) beginTitles();
  return phase_ == Phase::Titles;
}

void HeldIndex::beginTitles() {
  phase_ = books_.empty() ? Phase::Done : Phase::Titles;
  next_ = 0;
  titles_.Reserve(books_.size());
}

bool HeldIndex::Ready(const media::Book& b) {
  if (phase_ == Phase::Done) return true;
  const bool isbn = hasISBN(b);
  if (!isbn) wantTitles_ = true;
  if (phase_ == Phase::ISBNs) return false;
  if (isbn) return true;
  if (phase_ == Phase::ISBNsDone) beginTitles();
  return phase_ == Phase::Done;
}

bool HeldIndex::Holds(const media::Book& b) {
  return HeldID(b) != 0;
}

std::int64_t HeldIndex::HeldID(const media::Book& b) {
  assert(Ready(b));
  if (books_.empty()) return 0;
  std::int64_t found = 0;
  const std::string isbn13 = isbnKey(b.ISBN13);
  const std::string isbn10 = isbnKey(b.ISBN10);
  if (isbn13.empty() && isbn10.empty()) {
    titleKey(b, scratch_, key_);
    titles_.Any(hashOf(key_), [&](std::uint32_t i) {
      titleKey(books_[i], scratch_, other_);
      if (other_ != key_) return false;
      found = books_[i].ID();
      return true;
    });
    return found;
  }
  // Checked against the held book's own keys: another key may share the hash.
  const auto heldWith = [&](const std::string& key) {
    return isbns_.Any(hashOf(key), [&](std::uint32_t i) {
      if (isbnKey(books_[i].Text(&media::Book::ISBN13)) != key &&
          isbnKey(books_[i].Text(&media::Book::ISBN10)) != key)
        return false;
      found = books_[i].ID();
      return true;
    });
  };
  if ((!isbn13.empty() && heldWith(isbn13)) || (!isbn10.empty() && heldWith(isbn10))) return found;
  return 0;
}

std::vector<bool> HeldAlready(const Collection& c, std::span<const media::Book> books) {
  std::vector<bool> held(books.size(), false);
  if (c.Size() == 0) return held;
  HeldIndex index(c);
  for (std::size_t i = 0; i < books.size(); ++i) {
    while (!index.Ready(books[i])) index.Step(std::size_t{1} << 16);
    held[i] = index.Holds(books[i]);
  }
  return held;
}

}  // namespace tomekit::collection
