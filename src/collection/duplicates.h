#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "collection/collection.h"
#include "media/book.h"

namespace tomekit::collection {

// Text folded as the filter folds it (see Folded), white space removed.
[[nodiscard]] std::string FoldForComparing(std::string_view text);

// Which books an import would add again: the same ISBN-13 or ISBN-10 (hyphens and blanks aside),
// or, for a book without an ISBN, the same title and first author (case, accents and blanks
// aside).
class DuplicateIndex {
 public:
  explicit DuplicateIndex(const Collection& c);
  [[nodiscard]] bool Contains(const media::Book& b) const;

 private:
  std::unordered_set<std::string> isbns_;
  std::unordered_set<std::string> titles_;
};

}  // namespace tomekit::collection
