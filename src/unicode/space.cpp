/*
 * Tells whether a code point is white space, and cuts such characters off both ends of UTF-8 text,
 * returning a view into the caller's bytes instead of a copy.
 */
#include "unicode/space.h"

#include <utf8proc.h>

#include <cstddef>

namespace tomekit::unicode {

bool IsSpace(char32_t c) noexcept {
  // Listed by hand because tab, the line breaks and U+0085 are control characters in Unicode,
  // which the separator categories below would miss.
  if (c <= 0xFF) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ' || c == 0x85 ||
           c == 0xA0;
  }
  if (c > 0x10FFFF) return false;
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
         category == UTF8PROC_CATEGORY_ZP;
}

std::string_view TrimSpace(std::string_view s) noexcept {
  const auto decode = [](std::string_view t, utf8proc_int32_t& cp) {
    return utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(t.data()),
                            static_cast<utf8proc_ssize_t>(t.size()), &cp);
  };
  while (!s.empty()) {
    const auto c = static_cast<unsigned char>(s.front());
    if (c < 0x80) {
      if (!IsSpace(c)) break;
      s.remove_prefix(1);
      continue;
    }
    utf8proc_int32_t cp = 0;
    const auto n = decode(s, cp);
    // Bytes that do not decode end the trimming and stay in the result.
    if (n <= 0 || !IsSpace(static_cast<char32_t>(cp))) break;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  while (!s.empty()) {
    const auto c = static_cast<unsigned char>(s.back());
    if (c < 0x80) {
      if (!IsSpace(c)) break;
      s.remove_suffix(1);
      continue;
    }
    // Step back to the first byte of the last character (at most 3 continuation bytes).
    std::size_t start = s.size() - 1;
    for (int k = 0; k < 3 && start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80;
         ++k) {
      --start;
    }
    utf8proc_int32_t cp = 0;
    const auto n = decode(s.substr(start), cp);
    // The character must reach exactly to the end: in "x" C2 A0 80 the step back finds C2, but
    // decoding takes 2 of the 3 bytes, so nothing is cut.
    if (n <= 0 || static_cast<std::size_t>(n) != s.size() - start ||
        !IsSpace(static_cast<char32_t>(cp))) {
      break;
    }
    s.remove_suffix(static_cast<std::size_t>(n));
  }
  return s;
}

}  // namespace tomekit::unicode
