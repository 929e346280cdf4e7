#include "collection/match.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "collection/fold.h"
#include "media/fields.h"
#include "unicode/space.h"
#include "unicode/utf8.h"

namespace tomekit::collection {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

// Eight bytes from p, the first in the lowest byte on either byte order.
std::uint64_t load64(const char* p) noexcept {
  std::uint64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

// 0x80 in each byte of x that is zero, nothing in the others: exact, as no byte borrows from
// the next.
constexpr std::uint64_t zeroBytes(std::uint64_t x) noexcept {
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// 0x80 in each byte of x that is c, or its upper case when c is a lower-case letter.
constexpr std::uint64_t bytesLike(std::uint64_t x, ByteTest t) noexcept {
  return zeroBytes((x | t.fold) ^ t.want);
}

ByteTest testFor(char c) noexcept {
  const bool letter = c >= 'a' && c <= 'z';
  return {letter ? kOnes * 0x20 : 0, kOnes * static_cast<unsigned char>(c)};
}

// Whether the word stands at p (which holds at least its size), case-blind.
bool sameAt(const char* p, std::string_view word) noexcept {
  for (std::size_t j = 0; j < word.size(); ++j) {
    if (LowerASCII(p[j]) != word[j]) return false;
  }
  return true;
}

// Case-blind search of a lower-case ASCII word in bytes p[0, n) that hold no upper-case letter
// outside ASCII (an ASCII text, or one folded): eight start places at a time, each kept only
// when both the word's first and last bytes stand where they would. hit(place) is called for each
// place the word stands at, in no set order and perhaps twice, until it returns true; so does
// scan.
template <class Hit>
bool scan(const char* p, std::size_t n, const Word& w, Hit hit) noexcept {
  const std::size_t k = w.text.size();
  if (n < k) return false;
  const auto block = [&](std::size_t i) {
    std::uint64_t at = bytesLike(load64(p + i), w.first) & bytesLike(load64(p + i + k - 1), w.last);
    for (; at != 0; at &= at - 1) {
      const std::size_t pos = i + static_cast<std::size_t>(std::countr_zero(at)) / 8;
      // The first and last bytes are the whole of a word of one or two.
      if ((k <= 2 || sameAt(p + pos, w.text)) && hit(pos)) return true;
    }
    return false;
  };
  if (n >= k + 7) {
    std::size_t i = 0;
    for (; i + k + 7 <= n; i += 8) {
      if (block(i)) return true;
    }
    // The last places, in one block that overlaps the one before.
    return i < n - k + 1 && block(n - k - 7);
  }
  for (std::size_t i = 0; i + k <= n; ++i) {
    if (sameAt(p + i, w.text) && hit(i)) return true;
  }
  return false;
}

bool search(const char* p, std::size_t n, const Word& w) noexcept {
  return scan(p, n, w, [](std::size_t) { return true; });
}

// Matcher::FollowBit of each byte in lower case, looked up: a byte after each place a word stands.
constexpr struct FollowBits {
  std::array<std::uint32_t, 256> of{};
  constexpr FollowBits() {
    for (std::size_t c = 0; c < of.size(); ++c)
      of[c] = Matcher::FollowBit(static_cast<unsigned char>(LowerASCII(static_cast<char>(c))));
  }
} kFollowBits;

// The followers (see Matcher::Followers) of w in bytes p[0, n), as scan reads them.
std::uint32_t followersIn(const char* p, std::size_t n, const Word& w) noexcept {
  std::uint32_t bits = 0;
  const std::size_t k = w.text.size();
  scan(p, n, w, [&](std::size_t pos) {
    if (pos + k < n) bits |= kFollowBits.of[static_cast<unsigned char>(p[pos + k])];
    return false;
  });
  return bits;
}

// The same search in a short text that lies in the sixteen bytes of its Text (lo, hi): no byte is
// read outside them, and places past the text are masked off.
enum class Inline : std::uint8_t { Found, Absent, NotASCII };
Inline searchInline(const char* p, std::uint64_t lo, std::uint64_t hi, std::size_t n,
                    const Word& w) noexcept {
  // Bytes past the text are zero as Text keeps them, and its size is below 0x80, so this only
  // ever errs towards folding.
  if (((lo | hi) & kHigh) != 0) return Inline::NotASCII;
  const std::size_t k = w.text.size();
  if (n < k) return Inline::Absent;
  __extension__ using U128 = unsigned __int128;  // an extension of g++ and clang
  const U128 first = (U128{bytesLike(hi, w.first)} << 64) | bytesLike(lo, w.first);
  const U128 last = (U128{bytesLike(hi, w.last)} << 64) | bytesLike(lo, w.last);
  const std::size_t places = n - k + 1;  // 1..15
  const U128 at = first & (last >> (8 * (k - 1))) & ((U128{1} << (8 * places)) - 1);
  if (at == 0) return Inline::Absent;
  std::size_t base = 0;
  if (k <= 2) return Inline::Found;
  for (std::uint64_t part :
       {static_cast<std::uint64_t>(at), static_cast<std::uint64_t>(at >> 64)}) {
    for (; part != 0; part &= part - 1) {
      const std::size_t pos = static_cast<std::size_t>(std::countr_zero(part)) / 8 + base;
      if (sameAt(p + pos, w.text)) return Inline::Found;
    }
    base += 8;
  }
  return Inline::Absent;
}

std::uint64_t markOf(unsigned char c) {
  if (c >= 'a' && c <= 'z') return std::uint64_t{1} << (c - 'a');
  if (c >= '0' && c <= '9') return std::uint64_t{1} << (26 + c - '0');
  return std::uint64_t{1} << (36 + c % 28);
}

std::uint64_t marksOf(std::string_view folded) {
  std::uint64_t m = 0;
  for (const char c : folded) m |= markOf(static_cast<unsigned char>(c));
  return m;
}

// The texts of the field table that a filter searches, the short columns first (their texts lie in
// the book itself more often, so a book that matches is often decided without a look at the ones
// kept elsewhere), and whether the authors are searched, which are looked at last.
struct Searched {
  std::vector<const media::Text media::Book::*> texts;
  bool authors = false;
};

const Searched& searched() {
  static const Searched fields = [] {
    std::vector<const media::Field*> texts;
    Searched out;
    for (const media::Field& f : media::kFields) {
      if (!f.searched) continue;
      if (f.kind == media::FieldKind::Authors) {
        out.authors = true;
      } else {
        texts.push_back(&f);
      }
    }
    std::ranges::stable_sort(texts, std::ranges::less{}, &media::Field::size);
    for (const media::Field* f : texts) out.texts.push_back(f->text);
    return out;
  }();
  return fields;
}

// Calls f on each searched text of b (each author of the authors) until it returns true; so does
// anySearched.
template <class F>
bool anySearched(const media::Book& b, F f) {
  const Searched& fields = searched();
  for (const media::Text media::Book::*text : fields.texts) {
    if (f(b.*text)) return true;
  }
  return fields.authors && std::ranges::any_of(b.Authors, f);
}

// A searched text as the searches read it: an ASCII text as it is (its capitals are taken in
// either case), any other folded into this thread's scratch text (valid until the next call on
// the thread), so that no book costs an allocation and threads share nothing.
struct SearchForm {
  std::string_view text;
  bool ascii;
};

SearchForm searchForm(std::string_view field) {
  if (IsASCII(field)) return {field, true};
  thread_local std::string scratch;
  scratch.clear();
  AppendFolded(field, scratch);
  return {scratch, false};
}

}  // namespace

std::uint64_t Marks(const media::Book& b) {
  std::uint64_t m = 0;
  anySearched(b, [&](const media::Text& t) {
    for (const char c : searchForm(t.view()).text)
      m |= markOf(static_cast<unsigned char>(LowerASCII(c)));
    return false;
  });
  return m;
}

Matcher::Matcher(std::string_view text) {
  // Folding first, splitting second: a compatibility form may hold a blank (U+00A0 is one).
  const std::string folded = Folded(text);
  std::size_t i = 0;
  std::size_t start = 0;
  const auto cut = [&](std::size_t end) {
    if (end > start) {
      words_.emplace_back(folded.substr(start, end - start));
      const std::string& w = words_.back();
      tests_.push_back({w, IsASCII(w), testFor(w.front()), testFor(w.back())});
    }
  };
  while (i < folded.size()) {
    const std::size_t at = i;
    const char32_t c = unicode::DecodeNext(folded, i);
    if (unicode::IsSpace(c)) {
      cut(at);
      start = i;
    }
  }
  cut(folded.size());
  finish();
}

void Matcher::finish() {
  marksDecide_ = !words_.empty();
  for (const std::string& w : words_) {
    needed_ |= marksOf(w);
    const auto c = static_cast<unsigned char>(w[0]);
    marksDecide_ =
        marksDecide_ && w.size() == 1 && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
  }
}

bool Matcher::Narrows(const Matcher& wider) const {
  return std::ranges::all_of(wider.words_, [&](const std::string& w) {
    return std::ranges::any_of(words_,
                               [&](const std::string& mine) { return mine.find(w) != mine.npos; });
  });
}

Matcher Matcher::Beyond(const Matcher& wider) const {
  Matcher rest;
  for (std::size_t i = 0; i < words_.size(); ++i) {
    const std::string& w = words_[i];
    if (std::ranges::any_of(wider.words_,
                            [&](const std::string& old) { return old.find(w) != old.npos; }))
      continue;
    rest.words_.push_back(w);
    rest.tests_.push_back(tests_[i]);
  }
  rest.finish();
  return rest;
}

bool Matcher::fieldHas(const media::Text& field, const Word& word) {
  static_assert(sizeof(media::Text) == 16);
  const std::size_t n = field.size();
  const char* const p = field.data();
  if (word.ascii && p == reinterpret_cast<const char*>(&field)) {
    // A short text kept in the Text itself: its sixteen bytes are there to read.
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
    std::memcpy(&lo, p, 8);
    std::memcpy(&hi, p + 8, 8);
    if constexpr (std::endian::native == std::endian::big) {
      lo = std::byteswap(lo);
      hi = std::byteswap(hi);
    }
    const Inline found = searchInline(p, lo, hi, n, word);
    if (found != Inline::NotASCII) return found == Inline::Found;
  }
  const auto [text, ascii] = searchForm(field.view());
  if (word.ascii) return search(text.data(), text.size(), word);
  // A word outside ASCII is folded already, and no ASCII text holds it.
  return !ascii && text.find(word.text) != std::string_view::npos;
}

bool Matcher::Matches(const media::Book& b) const {
  return std::ranges::all_of(tests_, [&](const Word& w) {
    return anySearched(b, [&](const media::Text& t) { return fieldHas(t, w); });
  });
}

std::uint32_t Matcher::Followers(const media::Book& b) const {
  std::uint32_t bits = kFollowValid;
  if (tests_.empty()) return bits;
  const Word& w = tests_.back();
  anySearched(b, [&](const media::Text& t) {
    const auto [text, ascii] = searchForm(t.view());
    if (w.ascii) {
      bits |= followersIn(text.data(), text.size(), w);
    } else if (!ascii) {
      for (std::size_t at = text.find(w.text); at != std::string_view::npos;
           at = text.find(w.text, at + 1)) {
        if (at + w.text.size() < text.size())
          bits |= FollowBit(static_cast<unsigned char>(text[at + w.text.size()]));
      }
    }
    return false;
  });
  return bits;
}

}  // namespace tomekit::collection
