#include "collection/fold.h"

#include <utf8proc.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "unicode/utf8.h"

namespace tomekit::collection {

namespace {

constexpr auto kFoldOptions =
    static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT | UTF8PROC_CASEFOLD |
                                   UTF8PROC_STRIPMARK | UTF8PROC_IGNORE);

void appendChar(char32_t c, std::string& out) {
  std::array<utf8proc_int32_t, 32> parts{};
  int boundclass = 0;
  const utf8proc_ssize_t n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), parts.data(),
                                                     static_cast<utf8proc_ssize_t>(parts.size()),
                                                     kFoldOptions, &boundclass);
  if (n < 0 || n > static_cast<utf8proc_ssize_t>(parts.size())) {
    // No character decomposes this far; keep the character rather than lose it.
    parts[0] = static_cast<utf8proc_int32_t>(c);
    std::array<utf8proc_uint8_t, 4> bytes{};
    const auto len = utf8proc_encode_char(parts[0], bytes.data());
    out.append(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(len));
    return;
  }
  for (utf8proc_ssize_t i = 0; i < n; ++i) {
    const utf8proc_int32_t p = parts[static_cast<std::size_t>(i)];
    if (p < 0x80) {
      out.push_back(static_cast<char>(p));
      continue;
    }
    std::array<utf8proc_uint8_t, 4> bytes{};
    const auto len = utf8proc_encode_char(p, bytes.data());
    out.append(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(len));
  }
}

}  // namespace

bool IsASCII(std::string_view text) noexcept {
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t any = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, 8);
    any |= w;
  }
  for (; n > 0; ++p, --n) any |= static_cast<unsigned char>(*p);
  return (any & 0x8080808080808080ULL) == 0;
}

void AppendFolded(std::string_view text, std::string& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      out.push_back(LowerASCII(c));
      ++i;
      continue;
    }
    appendChar(unicode::DecodeNext(text, i), out);
  }
}

std::string Folded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendFolded(text, out);
  return out;
}

}  // namespace tomekit::collection
