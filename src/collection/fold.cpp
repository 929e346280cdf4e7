#include "collection/fold.h"

#include <utf8proc.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace tomekit::collection {

namespace {

constexpr auto kFoldOptions =
    static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT | UTF8PROC_CASEFOLD |
                                   UTF8PROC_STRIPMARK | UTF8PROC_IGNORE);

void appendCodepoint(utf8proc_int32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return;
  }
  std::array<utf8proc_uint8_t, 4> bytes{};
  const auto len = utf8proc_encode_char(c, bytes.data());
  out.append(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(len));
}

// The letters that no decomposition takes to a plain Latin letter, as a reader types them without
// the keys for them (their capitals are case-folded to these first); nullptr for the others.
const char* plainLetters(utf8proc_int32_t c) {
  switch (c) {
    case 0x00E6:  // æ
      return "ae";
    case 0x00F0:  // ð
    case 0x0111:  // đ
      return "d";
    case 0x00F8:  // ø
      return "o";
    case 0x00FE:  // þ
      return "th";
    case 0x0131:  // ı
      return "i";
    case 0x0142:  // ł
      return "l";
    case 0x0153:  // œ
      return "oe";
    default:
      return nullptr;
  }
}

void appendChar(utf8proc_int32_t c, std::string& out) {
  std::array<utf8proc_int32_t, 32> parts{};
  int boundclass = 0;
  const utf8proc_ssize_t n = utf8proc_decompose_char(
      c, parts.data(), static_cast<utf8proc_ssize_t>(parts.size()), kFoldOptions, &boundclass);
  if (n < 0 || n > static_cast<utf8proc_ssize_t>(parts.size())) {
    // No character decomposes this far; keep the character rather than lose it.
    appendCodepoint(c, out);
    return;
  }
  for (utf8proc_ssize_t i = 0; i < n; ++i) {
    const utf8proc_int32_t p = parts[static_cast<std::size_t>(i)];
    if (const char* plain = plainLetters(p)) {
      out += plain;
    } else {
      appendCodepoint(p, out);
    }
  }
}

// The folds of the two-byte characters (U+0080 to U+07FF: Latin with its accents, Greek, Cyrillic,
// Hebrew, Arabic), looked up instead of asked of utf8proc one by one: most folded text that is
// not ASCII is made of these, and utf8proc's decomposition is the slow part of folding.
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
      appendChar(static_cast<utf8proc_int32_t>(c), out);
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
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0x80U) != 0) return false;
  }
  return true;
}

void AppendFolded(std::string_view text, std::string& out) {
  const TwoByteFolds& folds = twoByteFolds();
  out.reserve(out.size() + text.size());
  const auto* const bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    if (bytes[i] < 0x80) {
      // A run of ASCII lowered in one go, without a check of out's room for each byte.
      std::size_t end = i + 1;
      while (end < text.size() && bytes[end] < 0x80) ++end;
      const std::size_t at = out.size();
      const std::size_t n = end - i;
      out.resize_and_overwrite(at + n, [&](char* to, std::size_t size) {
        for (std::size_t k = 0; k < n; ++k) to[at + k] = LowerASCII(text[i + k]);
        return size;
      });
      i = end;
      continue;
    }
    utf8proc_int32_t cp = -1;
    const utf8proc_ssize_t n =
        utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    if (n <= 0 || cp < 0) {
      // A byte that starts no character stands for one that is lost.
      appendCodepoint(0xFFFD, out);
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(n);
    if (cp < static_cast<utf8proc_int32_t>(TwoByteFolds::kEnd)) {
      const TwoByteFolds::Entry& e =
          folds.entries[static_cast<std::size_t>(cp) - TwoByteFolds::kFirst];
      if (e.size != TwoByteFolds::kAsk) {
        out.append(e.bytes.data(), e.size);
        continue;
      }
    }
    appendChar(cp, out);
  }
}

std::string Folded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendFolded(text, out);
  return out;
}

}  // namespace tomekit::collection
