#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tomekit::media {

// One book, as the store, the import, the export and the screens pass it around. Plain data:
// nothing here checks or normalises a field. The collection keeps its books in a compact form of
// its own and hands them out as these.
// ID is given by the store; a book that was never stored has ID 0.
struct Book {
  std::int64_t ID = 0;
  std::string Title;
  std::vector<std::string> Authors;
  std::string SortAuthor;
  std::string ISBN10;
  std::string ISBN13;
  std::string Format;
  std::string Genre;
  std::string Publisher;
  std::string Series;
  std::string Volume;
  std::string Year;
  bool Signed = false;
  std::string Description;
  std::string Notes;
  std::string CoverURL;
  bool Childrens = false;

  bool operator==(const Book&) const = default;
};

}  // namespace tomekit::media
