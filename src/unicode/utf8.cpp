/*
 * Converts between code points and UTF-8 bytes, holding no state beyond the caller's buffer or
 * index. Encoder and decoder refuse the same surrogates and out-of-range values, so whatever is
 * written decodes back in one step. Appending goes through the encoder, counting through the
 * decoder.
 */
#include "unicode/utf8.h"

namespace tomekit::unicode {

std::size_t EncodeNext(char32_t c, char* out) noexcept {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementCharacter;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

void AppendUTF8(std::string& out, char32_t c) {
  char bytes[4];
  // The arguments are evaluated before append runs, so bytes is filled by then.
  out.append(bytes, EncodeNext(c, bytes));
}

char32_t DecodeNext(std::string_view text, std::size_t& i) noexcept {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacementCharacter;
  }
  // Checked before the loop, which would otherwise read past the end of text.
  if (i + static_cast<std::size_t>(len) > text.size()) {
    ++i;
    return kReplacementCharacter;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kReplacementCharacter;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Only the full value shows an overlong form: C0 AF gives 0x2F, below the two-byte minimum 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacementCharacter;
  }
  i += static_cast<std::size_t>(len);
  return cp;
}

std::size_t CountCharacters(std::string_view text) noexcept {
  std::size_t n = 0;
  // Ends because DecodeNext moves i by at least one; the loop test keeps its precondition.
  for (std::size_t i = 0; i < text.size(); ++n) DecodeNext(text, i);
  return n;
}

}  // namespace tomekit::unicode
