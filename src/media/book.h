#pragma once

#include <cstdint>
#include <vector>

#include "media/text.h"

namespace tomekit::media {

// One book of the collection. Plain data: nothing here checks or normalises a field.
// ID is given by the store; a book that was never stored has ID 0.
struct Book {
  std::int64_t ID = 0;
  Text Title;
  std::vector<Text> Authors;
  Text SortAuthor;
  Text ISBN10;
  Text ISBN13;
  Text Format;
  Text Genre;
  Text Publisher;
  Text Series;
  Text Volume;
  Text Year;
  bool Signed = false;
  Text Description;
  Text Notes;
  Text CoverURL;
  bool Childrens = false;

  bool operator==(const Book&) const = default;
};

}  // namespace tomekit::media
