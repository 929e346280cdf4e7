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
void AppendUTF8(std::string& out, char32_t c);

// Decodes UTF-8 without losing a byte: one that is not valid UTF-8 becomes U+DC00 + the byte (a
// lone surrogate, which no valid text holds), and EncodeUTF8Escaped gives it back unchanged. For
// texts that must survive editing, such as a path that is not valid UTF-8.
std::u32string DecodeUTF8Escaped(std::string_view text);
std::string EncodeUTF8Escaped(std::u32string_view text);

// Splits a text into the glyphs a terminal shows: controls made printable, zero-width marks
// joined to the glyph before them (a leading one stands on a blank of its own).
std::vector<Glyph> Glyphs(std::string_view text);

// The number of columns the text takes when drawn.
std::int64_t DisplayWidth(std::string_view text);
// The number of columns the first n code points of the text take.
std::int64_t DisplayWidthOfPrefix(std::u32string_view text, std::size_t n);

}  // namespace tomekit::term
