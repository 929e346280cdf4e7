#include "collection/match.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "collection/fold.h"
#include "media/fields.h"
#include "unicode/space.h"
#include "unicode/utf8.h"

namespace tomekit::collection {

namespace {

// The bytes below 0x03 from from on raised to it, so that none is kFieldBreak.
void raiseLow(std::string& s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) < 0x03) s[i] = '\x03';
  }
}

void appendField(std::string_view text, bool first, std::string& out) {
  if (!first) out.push_back(kFieldBreak);
  AppendSearchField(text, out);
}

constexpr std::uint64_t bitOf(unsigned char c) noexcept {
  if (c >= 'a' && c <= 'z') return std::uint64_t{1} << (c - 'a');
  if (c >= '0' && c <= '9') return std::uint64_t{1} << (26 + c - '0');
  return std::uint64_t{1} << (36 + c % 28);
}

// bitOf of every byte, looked up: every book's mask is made as it joins the collection.
constexpr std::array<std::uint64_t, 256> kBits = [] {
  std::array<std::uint64_t, 256> bits{};
  for (std::size_t c = 0; c < bits.size(); ++c) bits[c] = bitOf(static_cast<unsigned char>(c));
  return bits;
}();

// How common a byte is in the folded texts of a library, roughly: the letters by their frequency in
// European languages, then blanks and digits; the bytes outside ASCII are rarer still.
int commonness(unsigned char c) noexcept {
  constexpr std::string_view kByFrequency = "eaoinrtsldcumhpgbfvywkzxqj";
  if (const std::size_t at = kByFrequency.find(static_cast<char>(c)); at != kByFrequency.npos)
    return 100 - static_cast<int>(at);
  if (c == ' ') return 100;
  if (c >= '0' && c <= '9') return 70;
  return c < 0x80 ? 60 : 50;
}

}  // namespace

std::uint64_t LetterMask(std::string_view searchText) noexcept {
  std::uint64_t m = 0;
  for (const char c : searchText) m |= kBits[static_cast<unsigned char>(c)];
  return m;
}

void AppendSearchField(std::string_view text, std::string& out) {
  const std::size_t from = out.size();
  AppendFolded(text, out);
  raiseLow(out, from);
}

void AppendSearchText(const media::Book& b, std::string& out) {
  bool first = true;
  for (const media::Field& f : media::kFields) {
    if (!f.searched) continue;
    if (f.kind == media::FieldKind::Authors) {
      for (const std::string& a : b.Authors) {
        appendField(a, first, out);
        first = false;
      }
    } else {
      appendField(b.*f.text, first, out);
      first = false;
    }
  }
}

std::string SearchText(const media::Book& b) {
  std::string out;
  AppendSearchText(b, out);
  return out;
}

Matcher::Matcher(std::string_view text) {
  // Folding first, splitting second: a compatibility form may hold a blank (U+00A0 is one).
  std::string folded = Folded(text);
  raiseLow(folded, 0);
  std::size_t i = 0;
  std::size_t start = 0;
  const auto cut = [&](std::size_t end) {
    if (end > start) words_.emplace_back(folded.substr(start, end - start));
  };
  while (i < folded.size()) {
    const std::size_t at = i;
    if (unicode::IsSpace(unicode::DecodeNext(folded, i))) {
      cut(at);
      start = i;
    }
  }
  cut(folded.size());
  finish();
}

void Matcher::finish() {
  needed_ = 0;
  anchors_.clear();
  maskDecides_ = !words_.empty() && std::ranges::all_of(words_, [](const std::string& w) {
    return w.size() == 1 && ((w[0] >= 'a' && w[0] <= 'z') || (w[0] >= '0' && w[0] <= '9'));
  });
  for (const std::string& w : words_) {
    needed_ |= LetterMask(w);
    std::size_t anchor = 0;
    for (std::size_t i = 1; i < w.size(); ++i) {
      if (commonness(static_cast<unsigned char>(w[i])) <
          commonness(static_cast<unsigned char>(w[anchor])))
        anchor = i;
    }
    anchors_.push_back(anchor);
  }
}

bool Matcher::Narrows(const Matcher& wider) const {
  return std::ranges::all_of(wider.words_, [&](const std::string& w) {
    return std::ranges::any_of(words_,
                               [&](const std::string& mine) { return mine.find(w) != mine.npos; });
  });
}

Matcher Matcher::Beyond(const Matcher& wider) const {
  Matcher rest;
  for (const std::string& w : words_) {
    if (std::ranges::none_of(wider.words_,
                             [&](const std::string& old) { return old.find(w) != old.npos; }))
      rest.words_.push_back(w);
  }
  rest.finish();
  return rest;
}

bool Matcher::Matches(std::string_view searchText) const noexcept {
  for (std::size_t k = 0; k < words_.size(); ++k) {
    // The word's rarest byte found by memchr, then the word compared around it: most texts hold
    // that byte at few places, and memchr skips the rest fast.
    const std::string& w = words_[k];
    const std::size_t anchor = anchors_[k];
    if (searchText.size() < w.size()) return false;
    const char* const text = searchText.data();
    const char* from = text + anchor;
    const char* const last =
        text + (searchText.size() - w.size()) + anchor;  // the anchor's last place
    bool found = false;
    while (from <= last) {
      const auto* at = static_cast<const char*>(
          std::memchr(from, w[anchor], static_cast<std::size_t>(last - from) + 1));
      if (at == nullptr) break;
      // Compared here, not by memcmp: a word is a few bytes, which a call costs more than.
      const char* const start = at - anchor;
      std::size_t i = 0;
      while (i < w.size() && start[i] == w[i]) ++i;
      if (i == w.size()) {
        found = true;
        break;
      }
      from = at + 1;
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace tomekit::collection
