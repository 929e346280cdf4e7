#include "collection/duplicates.h"

#include "collection/fold.h"
#include "media/isbn.h"
#include "unicode/space.h"
#include "unicode/utf8.h"

namespace tomekit::collection {

namespace {

// An ISBN as the import cleans it, an ISBN-10 as its ISBN-13, so that both name one book.
std::string IsbnKey(std::string_view isbn) {
  std::string key = media::CleanISBN(isbn);
  if (media::ShapeOfISBN(key) == media::ISBNShape::ISBN10) return media::ISBN10To13(key);
  return key;
}

std::string TitleKey(const media::Book& b) {
  const std::string_view author = b.Authors.empty() ? std::string_view{} : b.Authors[0].view();
  return FoldForComparing(b.Title) + '\x1f' + FoldForComparing(author);
}

}  // namespace

std::string FoldForComparing(std::string_view text) {
  const std::string folded = Folded(text);
  std::string out;
  out.reserve(folded.size());
  for (std::size_t i = 0; i < folded.size();) {
    const std::size_t at = i;
    if (!unicode::IsSpace(unicode::DecodeNext(folded, i))) out.append(folded, at, i - at);
  }
  return out;
}

DuplicateIndex::DuplicateIndex(const Collection& c) {
  // Every book held, also those a filter hides.
  for (const media::Book* b : c.All()) {
    if (const std::string k = IsbnKey(b->ISBN13); !k.empty()) isbns_.insert(k);
    if (const std::string k = IsbnKey(b->ISBN10); !k.empty()) isbns_.insert(k);
    titles_.insert(TitleKey(*b));
  }
}

bool DuplicateIndex::Contains(const media::Book& b) const {
  const std::string isbn13 = IsbnKey(b.ISBN13);
  const std::string isbn10 = IsbnKey(b.ISBN10);
  if (!isbn13.empty() || !isbn10.empty()) {
    return (!isbn13.empty() && isbns_.contains(isbn13)) ||
           (!isbn10.empty() && isbns_.contains(isbn10));
  }
  return titles_.contains(TitleKey(b));
}

}  // namespace tomekit::collection
