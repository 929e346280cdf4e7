/*
 * Turns a byte stream in one of four encodings into UTF-8 text, handed out piece by piece through
 * Read. The first Read looks at up to three bytes for a byte order mark and settles the encoding.
 * UTF-8 input then goes straight into the caller's buffer and is only checked, with the state of
 * an unfinished sequence carried from call to call. Other encodings pass through a raw buffer, are
 * decoded one character at a time, and a character that does not fit waits in a spill for the next
 * call. Bytes taken while looking for the mark are delivered before any newer ones.
 */
#include "importer/text_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "unicode/utf8.h"

namespace tomekit::importer {
namespace {

// Windows-1252's bytes 0x80 to 0x9F; the five it leaves undefined keep their C1 code points.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

std::string_view EncodingName(Encoding e) noexcept {
  switch (e) {
    case Encoding::UTF8:
      return "UTF-8";
    case Encoding::UTF16LE:
      return "UTF-16LE";
    case Encoding::UTF16BE:
      return "UTF-16BE";
    case Encoding::Windows1252:
      return "Windows-1252";
  }
  return "";
}

// Nothing is read yet, so a failing input shows at the first Read and not here.
TextStream::TextStream(ByteStream& in, std::optional<Encoding> given) : in_(in), given_(given) {}

Status TextStream::Start() {
  // Up to three bytes, however the input hands them out.
  while (headEnd_ < head_.size()) {
    auto n = in_.Read(std::span<char>(head_.data() + headEnd_, head_.size() - headEnd_));
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) break;
    headEnd_ += *n;
  }
  // A text shorter than the mark simply does not match, so inputs of no, one or two bytes need no
  // special case.
  const auto starts = [&](std::string_view mark) {
    return std::string_view(head_.data(), headEnd_).starts_with(mark);
  };
  if (starts("\xEF\xBB\xBF")) {
    headPos_ = 3;  // dropped also when the rest turns out not to be UTF-8
    encoding_ = given_.value_or(Encoding::UTF8);
  } else if (given_) {
    encoding_ = *given_;
  } else if (starts("\xFF\xFE")) {
    encoding_ = Encoding::UTF16LE;
    headPos_ = 2;
  } else if (starts("\xFE\xFF")) {
    encoding_ = Encoding::UTF16BE;
    headPos_ = 2;
  }
  return {};
}

// A return of 0 for a buffer with room means the end of the text or, with invalid_ set, bytes that
// are not UTF-8. Once invalid, every later call gives 0 without touching the input.
Result<std::size_t> TextStream::Read(std::span<char> buffer) {
  if (invalid_ || buffer.empty()) return 0;
  if (!started_) {
    started_ = true;
    if (auto st = Start(); !st) return std::unexpected(std::move(st.error()));
  }
  if (encoding_ != Encoding::UTF8) return ReadConverted(buffer);

  // What is left of the head goes through Valid like the rest, since a character may begin in it
  // and end in the next read.
  if (headPos_ < headEnd_) {
    const std::size_t n = std::min(buffer.size(), headEnd_ - headPos_);
    std::memcpy(buffer.data(), head_.data() + headPos_, n);
    headPos_ += n;
    if (!Valid(buffer.data(), n)) {
      invalid_ = true;
      return 0;
    }
    return n;
  }
  auto n = in_.Read(buffer);
  if (!n) return n;
  if (*n == 0) {
    // A text ending in E2 82, for example, leaves need_ at 1.
    invalid_ = need_ != 0;  // the text ends inside a sequence
    return 0;
  }
  if (!Valid(buffer.data(), *n)) {
    invalid_ = true;
    return 0;
  }
  return n;
}

// need_ counts the continuation bytes still due, and lo_ and hi_ bound the next one. They are
// members because a read can split a character anywhere. Only the byte right after a lead can have
// narrower bounds; each continuation byte accepted sets them back to 80 to BF, which the two-byte
// case relies on.
bool TextStream::Valid(const char* text, std::size_t n) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < n) {
    if (need_ == 0) {
      // Runs of ASCII, 16 bytes at a time.
      while (i + 16 <= n) {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        std::memcpy(&a, p + i, 8);
        std::memcpy(&b, p + i + 8, 8);
        // A high bit in any of the 16 bytes ends the fast run; the bytes are then taken singly
        // until it can resume.
        if (((a | b) & 0x8080808080808080ULL) != 0) break;
        i += 16;
      }
      // Without this, a piece that ends with a fast run would be read one byte past its end.
      if (i == n) break;
      const unsigned char c = p[i++];
      if (c < 0x80) continue;
      if (c < 0xC2) return false;  // a continuation byte, or an overlong two-byte form
      if (c < 0xE0) {
        need_ = 1;
      } else if (c < 0xF0) {
        need_ = 2;
        // E0 80 80 fails here as 80 is below A0; likewise ED A0 80, which would be U+D800, is
        // above 9F.
        lo_ = c == 0xE0 ? 0xA0 : 0x80;  // overlong
        hi_ = c == 0xED ? 0x9F : 0xBF;  // surrogates
      } else if (c < 0xF5) {
        need_ = 3;
        lo_ = c == 0xF0 ? 0x90 : 0x80;  // overlong
        hi_ = c == 0xF4 ? 0x8F : 0xBF;  // past U+10FFFF
      } else {
        return false;
      }
      continue;
    }
    const unsigned char c = p[i++];
    if (c < lo_ || c > hi_) return false;
    lo_ = 0x80;
    hi_ = 0xBF;
    --need_;
  }
  return true;
}

// Makes at least n raw bytes available, or fewer when the input has ended. Short reads are
// repeated, and after a read of 0 the input is not asked again.
Status TextStream::Want(std::size_t n) {
  if (!raw_) {
    raw_ = std::make_unique_for_overwrite<char[]>(kRawSize);
    // What was read while looking for the mark comes first.
    rawEnd_ = headEnd_ - headPos_;
    std::memcpy(raw_.get(), head_.data() + headPos_, rawEnd_);
    headPos_ = headEnd_;
  }
  while (rawEnd_ - rawPos_ < n && !rawEOF_) {
    // Moves the undecoded bytes to the front to make room; ReadConverted calls with fewer than
    // four left, so this is cheap.
    std::memmove(raw_.get(), raw_.get() + rawPos_, rawEnd_ - rawPos_);
    rawEnd_ -= rawPos_;
    rawPos_ = 0;
    auto got = in_.Read(std::span<char>(raw_.get() + rawEnd_, kRawSize - rawEnd_));
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) rawEOF_ = true;
    rawEnd_ += *got;
  }
  return {};
}

// Takes one character off the raw buffer, writes its UTF-8 form to out, which needs room for four
// bytes, and returns the length; 0 means no input is left. The caller must have called Want(4)
// first, or a surrogate pair could be cut in two.
std::size_t TextStream::Decode(char* out) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(raw_.get() + rawPos_);
  const std::size_t left = rawEnd_ - rawPos_;
  if (left == 0) return 0;
  if (encoding_ == Encoding::Windows1252) {
    ++rawPos_;
    const unsigned char b = p[0];
    if (b < 0x80) {
      out[0] = static_cast<char>(b);
      return 1;
    }
    // 0x80 is entry 0, U+20AC; from 0xA0 on, byte and code point are the same.
    return unicode::EncodeNext(b < 0xA0 ? kWindows1252High[b - 0x80] : char32_t{b}, out);
  }
  if (left < 2) {  // an odd last byte
    ++rawPos_;
    return unicode::EncodeNext(U'\uFFFD', out);
  }
  const bool le = encoding_ == Encoding::UTF16LE;
  const auto unit = [&](std::size_t at) {
    return le ? char32_t(p[at] | (p[at + 1] << 8)) : char32_t((p[at] << 8) | p[at + 1]);
  };
  const char32_t u = unit(0);
  rawPos_ += 2;
  if (u >= 0xD800 && u <= 0xDBFF && left >= 4) {
    const char32_t low = unit(2);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      rawPos_ += 2;
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, that is U+1F600.
      return unicode::EncodeNext(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), out);
    }
  }
  // A surrogate without its partner uses up two bytes only, so the unit after it is still decoded
  // on its own.
  if (u >= 0xD800 && u <= 0xDFFF) return unicode::EncodeNext(U'\uFFFD', out);
  return unicode::EncodeNext(u, out);
}

Result<std::size_t> TextStream::ReadConverted(std::span<char> buffer) {
  std::size_t w = 0;
  while (w < buffer.size()) {
    if (spillPos_ < spillEnd_) {
      const std::size_t n = std::min(buffer.size() - w, spillEnd_ - spillPos_);
      std::memcpy(buffer.data() + w, spill_.data() + spillPos_, n);
      spillPos_ += n;
      w += n;
      continue;
    }
    // Four raw bytes make the longest character, a surrogate pair.
    if (!raw_ || rawEnd_ - rawPos_ < 4) {
      if (auto st = Want(4); !st) {
        if (w > 0) break;  // the error comes with the next call
        return std::unexpected(std::move(st.error()));
      }
    }
    std::array<char, 4> c{};
    const std::size_t n = Decode(c.data());
    if (n == 0) break;  // the end of the input
    if (w + n <= buffer.size()) {
      std::memcpy(buffer.data() + w, c.data(), n);
      w += n;
    } else {
      // The spill is empty whenever this is reached, so nothing is overwritten. The next turn
      // copies what fits: with one byte of room, a three-byte character gives one now and two in
      // the next call.
      spill_ = c;
      spillPos_ = 0;
      spillEnd_ = n;
    }
  }
  return w;
}

}  // namespace tomekit::importer
