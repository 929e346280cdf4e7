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

// The folds of the two-byte characters (U+0080 to U+07FF: Latin with its accents, Greek, Cyrillic,
// Hebrew, Arabic), looked up instead of asked of utf8proc one by one: most folded text that is
// not ASCII is made of these.
struct TwoByteFolds {
  static constexpr std::size_t kFirst = 0x80;
  static constexpr std::size_t kEnd = 0x800;
  static constexpr std::uint8_t kAsk = 0xFF;  // longer than an entry holds: ask utf8proc
  struct Entry {
    std::uint8_t size = 0;
    std::array<char, 7> bytes{};
  };
  std::array<Entry, kEnd - kFirst> entries{};

  TwoByteFolds() {
    std::string out;
    for (std::size_t c = kFirst; c < kEnd; ++c) {
      out.clear();
      appendChar(static_cast<char32_t>(c), out);
      Entry& e = entries[c - kFirst];
      if (out.size() > e.bytes.size()) {
        e.size = kAsk;
        continue;
      }
      e.size = static_cast<std::uint8_t>(out.size());
      std::memcpy(e.bytes.data(), out.data(), out.size());
    }
  }
};

const TwoByteFolds& twoByteFolds() {
  static const TwoByteFolds folds;
  return folds;
}

}  // namespace

bool IsASCII(std::string_view text) noexcept {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::uint64_t any = 0;
  if (n >= 8) {
    // Eight bytes at a time, the last eight read again where the size is no multiple of eight.
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      std::uint64_t w = 0;
      std::memcpy(&w, p + i, 8);
      any |= w;
    }
    std::uint64_t w = 0;
    std::memcpy(&w, p + n - 8, 8);
    any |= w;
  } else {
    for (std::size_t i = 0; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
  }
  return (any & 0x8080808080808080ULL) == 0;
}

namespace {

constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

// Eight ASCII bytes in lower case at once: 0x20 added to each byte from 'A' to 'Z'. No byte
// carries into the next, as each sum stays below 0x100.
constexpr std::uint64_t lowerEight(std::uint64_t w) noexcept {
  const std::uint64_t fromA = (w & kLow7) + kOnes * (0x80 - 'A');
  const std::uint64_t pastZ = (w & kLow7) + kOnes * (0x80 - 'Z' - 1);
  const std::uint64_t upper = (fromA ^ pastZ) & ~w & kHigh;
  return w | (upper >> 2);
}

}  // namespace

void AppendFolded(std::string_view text, std::string& out) {
  const TwoByteFolds& folds = twoByteFolds();
  out.reserve(out.size() + text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Most of a text, in most collections, is ASCII: eight bytes at a time where they are.
    if (i + 8 <= text.size()) {
      std::uint64_t w = 0;
      std::memcpy(&w, text.data() + i, 8);
      if ((w & kHigh) == 0) {
        w = lowerEight(w);
        char bytes[8];
        std::memcpy(bytes, &w, 8);
        out.append(bytes, 8);
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(LowerASCII(static_cast<char>(c)));
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF && i + 1 < text.size() &&
        (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      const std::size_t cp = ((c & 0x1FU) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3FU);
      const TwoByteFolds::Entry& e = folds.entries[cp - TwoByteFolds::kFirst];
      if (e.size != TwoByteFolds::kAsk) {
        out.append(e.bytes.data(), e.size);
        i += 2;
        continue;
      }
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
