#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "collection/collection.h"
#include "media/book.h"

namespace tomekit::collection {

// Text folded as the filter folds it (see Folded), white space removed.
[[nodiscard]] std::string FoldForComparing(std::string_view text);

// Which of books an import would add again, one flag each: a book held with the same ISBN-13 or
// ISBN-10 (hyphens and blanks aside, an ISBN-10 as its ISBN-13), or, for a book without an ISBN,
// the same title and first author (case, accents and blanks aside). Every book held counts, also
// those a filter hides.
[[nodiscard]] std::vector<bool> HeldAlready(const Collection& c,
                                            std::span<const media::Book> books);

}  // namespace tomekit::collection
