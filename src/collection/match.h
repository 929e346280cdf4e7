#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "media/book.h"

namespace tomekit::collection {

// Between two fields (and two authors) of a search text; no filter word holds it.
inline constexpr char kFieldBreak = '\x01';

// What a filter looks in: the searched fields of the field table (each author on its own),
// folded (see Folded), one after another in the table's order with kFieldBreak between them, so
// that a word never spans two fields or two authors. The bytes below 0x03 of a field are raised to
// 0x03 (as a word's are), which keeps kFieldBreak out of every field; the sort keys raise them so
// too.
void AppendSearchText(const media::Book& b, std::string& out);
// One field as a search text holds it: folded, the bytes below 0x03 raised.
void AppendSearchField(std::string_view text, std::string& out);
[[nodiscard]] std::string SearchText(const media::Book& b);

// The bytes a search text holds, a bit each: one for each ASCII letter and digit, the other bytes
// sharing the rest. A book lacks a word when it lacks one of the word's bits, which tells most
// books a filter does not show without a look at their text.
[[nodiscard]] std::uint64_t LetterMask(std::string_view searchText) noexcept;

// A filter as typed: its words, split at blanks and folded. A book matches when every word occurs
// in one of its searched fields (title, authors, sort author, series, publisher, genre, ISBN-10,
// ISBN-13, year); a word never spans two fields. No words match every book.
class Matcher {
 public:
  Matcher() = default;
  explicit Matcher(std::string_view text);

  [[nodiscard]] bool Empty() const noexcept { return words_.empty(); }
  [[nodiscard]] const std::vector<std::string>& Words() const noexcept { return words_; }
  // True when every book this matcher matches is also matched by wider: each of wider's words
  // lies inside one of this matcher's words (as when a reader types on).
  [[nodiscard]] bool Narrows(const Matcher& wider) const;
  // The words of this matcher that a book wider matches need not hold: those that lie inside
  // none of wider's words. For a book wider matches, Matches of the result is Matches of this.
  [[nodiscard]] Matcher Beyond(const Matcher& wider) const;

  // Whether every word occurs in the search text (see SearchText).
  [[nodiscard]] bool Matches(std::string_view searchText) const noexcept;
  [[nodiscard]] bool Matches(const media::Book& b) const { return Matches(SearchText(b)); }
  // The LetterMask bits every search text it matches holds.
  [[nodiscard]] std::uint64_t Needed() const noexcept { return needed_; }
  // Every word is one ASCII letter or digit, each with a bit of its own: a search text matches
  // exactly when its LetterMask holds Needed(), and need not be read.
  [[nodiscard]] bool MaskDecides() const noexcept { return maskDecides_; }

 private:
  // Each word's rarest byte in book texts, looked for first (see Matches).
  std::vector<std::size_t> anchors_;
  std::vector<std::string> words_;
  std::uint64_t needed_ = 0;
  bool maskDecides_ = false;
  void finish();
};

}  // namespace tomekit::collection
