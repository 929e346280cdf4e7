#include "term/text.h"

#include <utf8proc.h>

#include "unicode/utf8.h"

namespace tomekit::term {

int CharWidth(char32_t c) {
  if (c < 0x80) return 1;  // ASCII, controls included: they are drawn as one picture cell
  if (IsControl(c)) return 1;
  const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
  return w < 0 ? 1 : w;
}

char32_t Printable(char32_t c) {
  if (c < 0x20) return 0x2400 + c;
  if (c == 0x7F) return 0x2421;
  if ((c >= 0x80 && c < 0xA0) || (c >= 0xD800 && c <= 0xDFFF)) return kReplacementCharacter;
  return c;
}

std::u32string DecodeUTF8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out.push_back(unicode::DecodeNext(text, i));
  return out;
}

void AppendUTF8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementCharacter;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string EncodeUTF8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) AppendUTF8(out, c);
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
      AppendUTF8(out, c);
    }
  }
  return out;
}

std::vector<Glyph> Glyphs(std::string_view text) {
  std::vector<Glyph> glyphs;
  glyphs.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = Printable(unicode::DecodeNext(text, i));
    const int width = CharWidth(c);
    if (width == 0) {
      if (glyphs.empty()) glyphs.push_back(Glyph{U' ', {}, 1});
      glyphs.back().combining.push_back(c);
      continue;
    }
    glyphs.push_back(Glyph{c, {}, width});
  }
  return glyphs;
}

std::int64_t DisplayWidth(std::string_view text) {
  std::int64_t width = 0;
  bool any = false;
  for (std::size_t i = 0; i < text.size();) {
    const int w = CharWidth(Printable(unicode::DecodeNext(text, i)));
    if (w == 0 && !any) {
      width += 1;  // a leading mark stands on a blank of its own
    }
    width += w;
    any = true;
  }
  return width;
}

std::int64_t DisplayWidthOfPrefix(std::u32string_view text, std::size_t n) {
  std::int64_t width = 0;
  for (std::size_t i = 0; i < n && i < text.size(); ++i) {
    const int w = CharWidth(Printable(text[i]));
    width += (w == 0 && i == 0) ? 1 : w;
  }
  return width;
}

}  // namespace tomekit::term
