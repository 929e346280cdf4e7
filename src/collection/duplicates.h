#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "collection/collection.h"
#include "media/book.h"

namespace tomekit::collection {

// Text folded as the filter folds it (see Folded), white space removed.
[[nodiscard]] std::string FoldForComparing(std::string_view text);

// Tells which books of a file are held already: a book held with the same ISBN-13 or ISBN-10
// (hyphens and blanks aside, an ISBN-10 as its ISBN-13), or, for a book without an ISBN, the same
// title and first author (case, accents and blanks aside). Every book held counts, also those a
// filter hides.
//
// The books held are indexed a slice at a time (Step), so that a caller can stay responsive with
// a million of them: first their ISBNs, then, only once a book without an ISBN has been asked
// about, their titles. The index keeps 32 bits of a key's hash and its book's place, side by side
// (8 bytes a key in a table at most half full, sized for the books held at the start), never the
// keys themselves: a hash that matches is checked against the held book's own key, so that two
// keys that hash alike are never taken for one. Holds a view of the collection, which must not
// change while the index is used.
class HeldIndex {
 public:
  explicit HeldIndex(const Collection& c);

  // Indexes up to n more books; false once nothing is left to do for the books asked about.
  bool Step(std::size_t n);
  // Whether Holds can answer for b now; when not, Step until it can (the titles are begun).
  [[nodiscard]] bool Ready(const media::Book& b);
  // Whether b is held already. Ready(b) must be true.
  [[nodiscard]] bool Holds(const media::Book& b);
  // The ID of the held book b is taken for (the first found), or 0. Ready(b) must be true.
  [[nodiscard]] std::int64_t HeldID(const media::Book& b);

  // The books held, and how many of them the current phase has indexed (for a progress line).
  [[nodiscard]] std::size_t Held() const noexcept { return books_.size(); }
  [[nodiscard]] std::size_t Indexed() const noexcept { return next_; }
  [[nodiscard]] bool IndexingTitles() const noexcept { return phase_ == Phase::Titles; }

 private:
  enum class Phase : std::uint8_t { ISBNs, ISBNsDone, Titles, Done };

  // Open addressing on the hashes; a hash of 0 marks a free place. A key's hash and its book share
  // an entry, so that a look-up reads one place of memory, not two.
  struct Table {
    struct Entry {
      std::uint32_t hash = 0;
      std::uint32_t book = 0;
    };
    std::vector<Entry> entries;
    std::size_t used = 0;

    // Room for n keys without growing.
    void Reserve(std::size_t n);
    void Insert(std::uint32_t hash, std::uint32_t book);
    // Calls f with each book whose key hashed to hash, until f returns true; whether one did.
    template <class F>
    bool Any(std::uint32_t hash, F f) const;
  };

  void beginTitles();

  std::vector<BookView> books_;
  Phase phase_ = Phase::ISBNs;
  bool wantTitles_ = false;  // a book without an ISBN was asked about
  std::size_t next_ = 0;     // the next book of the phase to index
  Table isbns_;
  Table titles_;
  std::string scratch_;
  std::string key_;
  std::string other_;
};

// Which of books an import would add again, one flag each, as HeldIndex tells.
[[nodiscard]] std::vector<bool> HeldAlready(const Collection& c,
                                            std::span<const media::Book> books);

}  // namespace tomekit::collection
