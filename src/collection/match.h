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

class Matcher {
 public:
  Matcher() = default;
  explicit Matcher(std::string_view text);

  [[nodiscard]] bool Empty() const noexcept { return words_.empty(); }
  [[nodiscard]] const std::vector<std::string>& Words() const noexcept { return words_; }
  // True when every book this matcher matches is also matched by wider: each of wider's words
  // lies inside one of this matcher's words (as when a reader types on).
  [[nodiscard]] bool Narrows(const Matcher& wider) const;

  // Not thread-safe: folds into a scratch text of its own. Copies share nothing.
  [[nodiscard]] bool Matches(const media::Book& b) const;

  // The marks (see Marks) every book it matches has.
  [[nodiscard]] std::uint64_t Needed() const noexcept { return needed_; }
  // True when a book's marks alone decide: every word is one ASCII letter or digit.
  [[nodiscard]] bool MarksDecide() const noexcept { return marksDecide_; }

 private:
  [[nodiscard]] bool fieldHas(std::string_view field, const std::string& word,
                              bool asciiWord) const;

  std::uint64_t needed_ = 0;
  bool marksDecide_ = false;
  std::vector<std::string> words_;
  std::vector<bool> ascii_;  // per word
  mutable std::string scratch_;
};

}  // namespace tomekit::collection
