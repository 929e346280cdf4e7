#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "media/book.h"

namespace tomekit::collection {

// A filter as typed: its words, split at blanks and folded. A book matches when every word occurs
// in one of its title, authors, sort author, series, publisher, genre, ISBN-10, ISBN-13 or year;
// a word never spans two fields. No words match every book.
// The bytes a book's searched fields hold once folded, one bit each: a bit per ASCII letter and
// digit, the other bytes sharing the rest. A book lacks a word when it lacks one of its bits, so a
// filter looks at few fields of most books; a filter of single letters looks at none.
[[nodiscard]] std::uint64_t Marks(const media::Book& b);

// A byte of a word as a test of eight bytes at once: (x | fold) ^ want is zero in each byte of x
// that is the byte, in either case for a letter.
struct ByteTest {
  std::uint64_t fold = 0;
  std::uint64_t want = 0;
};

// A folded word, with what a search for it needs.
struct Word {
  std::string text;
  bool ascii = false;
  ByteTest first;  // its first byte
  ByteTest last;   // and its last
};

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

  // Safe to call from several threads at once.
  [[nodiscard]] bool Matches(const media::Book& b) const;

  // The bytes that follow the last word, once folded, where it occurs in a book's searched fields,
  // one bit each (see FollowBit): a book that matches this matcher matches it with one more letter
  // typed at the last word's end exactly when that letter's bit is set. kFollowValid is set too.
  // Safe to call from several threads at once.
  [[nodiscard]] std::uint32_t Followers(const media::Book& b) const;
  // A bit per ASCII letter; every other byte shares one of five, so a set bit of those only means
  // "maybe".
  [[nodiscard]] static constexpr std::uint32_t FollowBit(unsigned char c) noexcept {
    if (c >= 'a' && c <= 'z') return std::uint32_t{1} << (c - 'a');
    return std::uint32_t{1} << (26 + c % 5);
  }
  // The last word, folded; empty without words.
  [[nodiscard]] std::string_view LastWord() const noexcept {
    return words_.empty() ? std::string_view() : std::string_view(words_.back());
  }
  [[nodiscard]] static constexpr bool FollowExact(unsigned char c) noexcept {
    return c >= 'a' && c <= 'z';
  }
  // Set in every Followers, never in a FollowBit: tells a book looked at from one not yet.
  static constexpr std::uint32_t kFollowValid = std::uint32_t{1} << 31;

  // The marks (see Marks) every book it matches has.
  [[nodiscard]] std::uint64_t Needed() const noexcept { return needed_; }
  // True when a book's marks alone decide: every word is one ASCII letter or digit.
  [[nodiscard]] bool MarksDecide() const noexcept { return marksDecide_; }

 private:
  // Sets what the words make of the marks.
  void finish();
  [[nodiscard]] static bool fieldHas(const media::Text& field, const Word& word);

  std::uint64_t needed_ = 0;
  bool marksDecide_ = false;
  std::vector<std::string> words_;
  std::vector<Word> tests_;  // per word
};

}  // namespace tomekit::collection
