#include "collection/duplicates.h"

#include <unordered_map>

#include "collection/fold.h"
#include "media/isbn.h"
#include "unicode/space.h"
#include "unicode/utf8.h"

namespace tomekit::collection {

namespace {

// An ISBN as the import cleans it, an ISBN-10 as its ISBN-13, so that both name one book.
std::string isbnKey(std::string_view isbn) {
  std::string key = media::CleanISBN(isbn);
  if (media::ShapeOfISBN(key) == media::ISBNShape::ISBN10) return media::ISBN10To13(key);
  return key;
}

// FoldForComparing of text, appended to out; scratch holds the folded text on the way.
void appendComparing(std::string_view text, std::string& scratch, std::string& out) {
  scratch.clear();
  AppendFolded(text, scratch);
  for (std::size_t i = 0; i < scratch.size();) {
    const std::size_t at = i;
    if (!unicode::IsSpace(unicode::DecodeNext(scratch, i))) out.append(scratch, at, i - at);
  }
}

// The title and the first author, compared as FoldForComparing makes them, into key.
void titleKey(const media::Book& b, std::string& scratch, std::string& key) {
  key.clear();
  appendComparing(b.Title, scratch, key);
  key.push_back('\x1f');
  if (!b.Authors.empty()) appendComparing(b.Authors[0], scratch, key);
}

}  // namespace

std::string FoldForComparing(std::string_view text) {
  std::string scratch;
  std::string out;
  appendComparing(text, scratch, out);
  return out;
}

std::vector<bool> HeldAlready(const Collection& c, std::span<const media::Book> books) {
  // The keys of the books brought, looked up for each book held: a file is mostly far smaller
  // than the collection, and a book held then costs its keys and a look-up, kept nowhere.
  std::unordered_map<std::string, std::vector<std::size_t>> byISBN;
  std::unordered_map<std::string, std::vector<std::size_t>> byTitle;
  std::string scratch;
  std::string key;
  for (std::size_t i = 0; i < books.size(); ++i) {
    const std::string isbn13 = isbnKey(books[i].ISBN13);
    const std::string isbn10 = isbnKey(books[i].ISBN10);
    if (isbn13.empty() && isbn10.empty()) {
      titleKey(books[i], scratch, key);
      byTitle[key].push_back(i);
      continue;
    }
    if (!isbn13.empty()) byISBN[isbn13].push_back(i);
    if (!isbn10.empty() && isbn10 != isbn13) byISBN[isbn10].push_back(i);
  }
  std::vector<bool> held(books.size(), false);
  const auto mark = [&](const auto& index, const std::string& k) {
    if (const auto it = index.find(k); it != index.end()) {
      for (const std::size_t i : it->second) held[i] = true;
    }
  };
  for (const media::Book* b : c.All()) {
    if (!byISBN.empty()) {
      for (const media::Text* isbn : {&b->ISBN13, &b->ISBN10}) {
        if (!isbn->empty()) mark(byISBN, isbnKey(*isbn));
      }
    }
    if (!byTitle.empty()) {
      titleKey(*b, scratch, key);
      mark(byTitle, key);
    }
  }
  return held;
}

}  // namespace tomekit::collection
