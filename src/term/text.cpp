/*
 * Turns UTF-8 into code points and groups these into the glyphs that are drawn in terminal cells,
 * with their widths. GlyphEnd holds the joining rule: splitting, backward search and width sums
 * all go through it, so they agree on where a glyph ends. Widths are taken after Printable has
 * replaced controls and surrogates, so a glyph is measured as it is drawn. The functions keep no
 * state between calls.
 */
#include "term/text.h"

#include <utf8proc.h>

#include <algorithm>

#include "unicode/utf8.h"

namespace tomekit::term {

int CharWidth(char32_t c) {
  if (c < 0x80) return 1;  // ASCII, controls included: they are drawn as one picture cell
  if (IsControl(c)) return 1;
  // A Hangul syllable's vowel and final jamo join its initial one, as terminals draw them.
  if ((c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF)) return 0;
  const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
  return w < 0 ? 1 : w;
}

char32_t Printable(char32_t c) {
  // Adding the code to U+2400 gives its picture: escape, 0x1B, becomes U+241B.
  if (c < 0x20) return 0x2400 + c;
  if (c == 0x7F) return 0x2421;
  if ((c >= 0x80 && c < 0xA0) || (c >= 0xD800 && c <= 0xDFFF)) return kReplacementCharacter;
  return c;
}

std::u32string DecodeUTF8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  // The loop has no step of its own: DecodeNext moves i past what it read.
  for (std::size_t i = 0; i < text.size();) out.push_back(unicode::DecodeNext(text, i));
  return out;
}

std::string EncodeUTF8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) unicode::AppendUTF8(out, c);
  return out;
}

std::u32string DecodeUTF8Escaped(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = unicode::DecodeNext(text, i);
    // An invalid byte is the only U+FFFD that takes one byte; it is always 0x80 or above.
    if (c == kReplacementCharacter && i - start == 1) {
      // Byte 0xFF becomes U+DCFF. Without the cast a signed char would be negative and land below
      // U+DC00. A U+FFFD that was really in the text took three bytes and is kept as it is.
      out.push_back(0xDC00 + static_cast<unsigned char>(text[start]));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string EncodeUTF8Escaped(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) {
    if (c >= 0xDC80 && c <= 0xDCFF) {
      out.push_back(static_cast<char>(c - 0xDC00));
    } else {
      unicode::AppendUTF8(out, c);
    }
  }
  return out;
}

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;

bool JoinsAfterJoiner(char32_t c) {
  return CharWidth(Printable(c)) == 2;
}

}  // namespace

// The code point at i is taken unconditionally, so a leading mark still makes a glyph and callers
// that loop always advance. Man, joiner, woman at 0 to 2 gives 3: the joiner has width 0, and the
// woman is wide and follows a joiner.
std::size_t GlyphEnd(std::u32string_view text, std::size_t i) {
  std::size_t end = i + 1;
  while (end < text.size()) {
    const char32_t c = text[end];
    if (CharWidth(Printable(c)) == 0 ||
        (text[end - 1] == kZeroWidthJoiner && JoinsAfterJoiner(c))) {
      ++end;
      continue;
    }
    break;
  }
  return end;
}

std::size_t GlyphStart(std::u32string_view text, std::size_t i) {
  // Back to a code point that starts a glyph whatever comes before it, then forward.
  std::size_t safe = i - 1;
  // The same test as in GlyphEnd; the two must change together, or moving back and moving forward
  // would stop at different places.
  while (safe > 0 && (CharWidth(Printable(text[safe])) == 0 ||
                      (text[safe - 1] == kZeroWidthJoiner && JoinsAfterJoiner(text[safe])))) {
    --safe;
  }
  std::size_t start = safe;
  while (true) {
    const std::size_t end = GlyphEnd(text, start);
    // With i on a boundary this is the glyph that ends there, with i inside a glyph the one that
    // holds it.
    if (end >= i) return start;
    start = end;
  }
}

int GlyphWidth(std::u32string_view text, std::size_t start) {
  const int w = CharWidth(Printable(text[start]));
  return w == 0 ? 1 : w;  // a leading mark stands on a blank of its own
}

Glyph GlyphAt(std::u32string_view text, std::size_t start, std::size_t end) {
  const char32_t first = Printable(text[start]);
  Glyph g;
  if (CharWidth(first) == 0) {
    g.ch = U' ';
    g.combining.push_back(first);
  } else {
    g.ch = first;
  }
  // Wide characters joined after a joiner go into combining too, not just zero-width marks.
  for (std::size_t k = start + 1; k < end; ++k) g.combining.push_back(Printable(text[k]));
  g.width = GlyphWidth(text, start);
  return g;
}

std::vector<Glyph> Glyphs(std::u32string_view text) {
  std::vector<Glyph> glyphs;
  glyphs.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t end = GlyphEnd(text, i);
    glyphs.push_back(GlyphAt(text, i, end));
    i = end;
  }
  return glyphs;
}

std::vector<Glyph> Glyphs(std::string_view text) {
  return Glyphs(DecodeUTF8(text));
}

bool IsWordCharacter(char32_t c) {
  // Setting bit 0x20 folds upper case to lower, so 'A' (0x41) tests as 'a' (0x61). An underscore
  // becomes 0x7F and is no word character.
  if (c < 0x80) return (c >= U'0' && c <= U'9') || ((c | 0x20) >= U'a' && (c | 0x20) <= U'z');
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

std::int64_t DisplayWidth(std::u32string_view text) {
  return DisplayWidthOfPrefix(text, text.size());
}

std::int64_t DisplayWidth(std::string_view text) {
  // Most texts are ASCII without controls: one cell a byte.
  bool plain = true;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      plain = false;
      break;
    }
  }
  if (plain) return static_cast<std::int64_t>(text.size());
  return DisplayWidth(DecodeUTF8(text));
}

std::int64_t DisplayWidthOfPrefix(std::u32string_view text, std::size_t n) {
  std::int64_t width = 0;
  const std::size_t limit = std::min(n, text.size());
  // GlyphEnd sees the whole text, so a glyph cut by n counts in full: for e, U+0301, x the width
  // is 1 at n = 1 and n = 2, and 2 at n = 3.
  for (std::size_t i = 0; i < limit; i = GlyphEnd(text, i)) width += GlyphWidth(text, i);
  return width;
}

}  // namespace tomekit::term
