#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "unicode/utf8.h"

namespace tomekit::term {

using unicode::kReplacementCharacter;

// C0 controls, DEL and C1 controls: never sent to a terminal as they are.
constexpr bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// One terminal cell's worth of text: a character, the zero-width marks that join it, and how
// many columns it takes (1 or 2).
struct Glyph {
  char32_t ch = U' ';
  std::u32string combining;
  int width = 1;
};

// Columns a character takes on a terminal: 2 for East Asian wide and most emoji, 0 for combining
// marks and other zero-width characters, 1 otherwise. Control characters count 1 (they are drawn
// as a visible picture, see Glyphs).
int CharWidth(char32_t c);

// The printable form of a character: C0 controls and DEL become their control pictures
// (U+2400 onwards), C1 controls and surrogates U+FFFD. Everything else is returned unchanged.
char32_t Printable(char32_t c);

// Decodes UTF-8 (an invalid byte becomes U+FFFD) into code points.
std::u32string DecodeUTF8(std::string_view text);
std::string EncodeUTF8(std::u32string_view text);

// Decodes UTF-8 without losing a byte: one that is not valid UTF-8 becomes U+DC00 + the byte (a
// lone surrogate, which no valid text holds), and EncodeUTF8Escaped gives it back unchanged. For
// texts that must survive editing, such as a path that is not valid UTF-8.
std::u32string DecodeUTF8Escaped(std::string_view text);
std::string EncodeUTF8Escaped(std::u32string_view text);

// Splits a text into the glyphs a terminal shows, joined as terminals join them: controls made
// printable; zero-width marks (combining marks, variation selectors, joiners, a Hangul syllable's
// vowel and final jamo) join the glyph before them, a leading one stands on a blank of its own;
// after a zero-width joiner a wide character (the next person of an emoji family) joins too, and
// the glyph keeps the width of its first character. A skin-tone modifier and each regional
// indicator of a flag stand on cells of their own, as the terminal draws them.
std::vector<Glyph> Glyphs(std::string_view text);
std::vector<Glyph> Glyphs(std::u32string_view text);

// The end of the glyph that starts at text[i] (i < text.size()): the index after its last code
// point. Code points between glyph boundaries belong together: an editor moves over them at once.
std::size_t GlyphEnd(std::u32string_view text, std::size_t i);
// The start of the glyph that ends at or holds text[i - 1] (0 < i <= text.size()).
std::size_t GlyphStart(std::u32string_view text, std::size_t i);
// The cells of the glyph at text[start, end), as Glyphs counts them.
int GlyphWidth(std::u32string_view text, std::size_t start);
// The glyph at text[start, end), end being GlyphEnd(text, start), as Glyphs makes it.
Glyph GlyphAt(std::u32string_view text, std::size_t start, std::size_t end);

// Letters, digits and marks: the characters of a word that an editor jumps over.
bool IsWordCharacter(char32_t c);

// The number of columns the text takes when drawn.
std::int64_t DisplayWidth(std::string_view text);
std::int64_t DisplayWidth(std::u32string_view text);
// The number of columns the glyphs that start among the first n code points take.
std::int64_t DisplayWidthOfPrefix(std::u32string_view text, std::size_t n);

}  // namespace tomekit::term
