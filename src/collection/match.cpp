#include "collection/match.h"

#include <algorithm>

#include "collection/fold.h"
#include "unicode/space.h"
#include "unicode/utf8.h"

namespace tomekit::collection {

namespace {

// Case-blind search of a lower-case ASCII word in an ASCII text; for an ASCII field this is what
// folding both and searching would find, without the copy.
bool containsASCII(std::string_view hay, std::string_view word) {
  const std::size_t n = word.size();
  if (n > hay.size()) return false;
  const char first = word[0];
  const std::size_t last = hay.size() - n;
  for (std::size_t i = 0; i <= last; ++i) {
    if (LowerASCII(hay[i]) != first) continue;
    std::size_t j = 1;
    while (j < n && LowerASCII(hay[i + j]) == word[j]) ++j;
    if (j == n) return true;
  }
  return false;
}

std::uint64_t markOf(unsigned char c) {
  if (c >= 'a' && c <= 'z') return std::uint64_t{1} << (c - 'a');
  if (c >= '0' && c <= '9') return std::uint64_t{1} << (26 + c - '0');
  return std::uint64_t{1} << (36 + c % 28);
}

std::uint64_t marksOf(std::string_view folded) {
  std::uint64_t m = 0;
  for (const char c : folded) m |= markOf(static_cast<unsigned char>(c));
  return m;
}

}  // namespace

std::uint64_t Marks(const media::Book& b) {
  std::uint64_t m = 0;
  std::string folded;
  const auto add = [&](std::string_view f) {
    if (IsASCII(f)) {
      for (const char c : f) m |= markOf(static_cast<unsigned char>(LowerASCII(c)));
      return;
    }
    folded.clear();
    AppendFolded(f, folded);
    m |= marksOf(folded);
  };
  for (const std::string_view f :
       {b.Title.view(), b.SortAuthor.view(), b.Series.view(), b.Publisher.view(), b.Genre.view(),
        b.ISBN10.view(), b.ISBN13.view(), b.Year.view()})
    add(f);
  for (const media::Text& a : b.Authors) add(a);
  return m;
}

Matcher::Matcher(std::string_view text) {
  // Folding first, splitting second: a compatibility form may hold a blank (U+00A0 is one).
  const std::string folded = Folded(text);
  std::size_t i = 0;
  std::size_t start = 0;
  const auto cut = [&](std::size_t end) {
    if (end > start) {
      words_.emplace_back(folded.substr(start, end - start));
      ascii_.push_back(IsASCII(words_.back()));
    }
  };
  while (i < folded.size()) {
    const std::size_t at = i;
    const char32_t c = unicode::DecodeNext(folded, i);
    if (unicode::IsSpace(c)) {
      cut(at);
      start = i;
    }
  }
  cut(folded.size());
  marksDecide_ = !words_.empty();
  for (const std::string& w : words_) {
    needed_ |= marksOf(w);
    const auto c = static_cast<unsigned char>(w[0]);
    marksDecide_ =
        marksDecide_ && w.size() == 1 && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
  }
}

bool Matcher::Narrows(const Matcher& wider) const {
  return std::ranges::all_of(wider.words_, [&](const std::string& w) {
    return std::ranges::any_of(words_,
                               [&](const std::string& mine) { return mine.find(w) != mine.npos; });
  });
}

bool Matcher::fieldHas(std::string_view field, const std::string& word, bool asciiWord) const {
  if (IsASCII(field)) return asciiWord && containsASCII(field, word);
  scratch_.clear();
  AppendFolded(field, scratch_);
  return scratch_.find(word) != std::string::npos;
}

bool Matcher::Matches(const media::Book& b) const {
  for (std::size_t w = 0; w < words_.size(); ++w) {
    const std::string& word = words_[w];
    const bool ascii = ascii_[w];
    const auto has = [&](std::string_view f) { return fieldHas(f, word, ascii); };
    bool found = has(b.Title) || has(b.SortAuthor) || has(b.Series) || has(b.Publisher) ||
                 has(b.Genre) || has(b.ISBN10) || has(b.ISBN13) || has(b.Year);
    for (std::size_t a = 0; !found && a < b.Authors.size(); ++a) found = has(b.Authors[a]);
    if (!found) return false;
  }
  return true;
}

}  // namespace tomekit::collection
