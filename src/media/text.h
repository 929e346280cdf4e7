#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tomekit::media {

// An immutable byte string in 16 bytes: up to 15 bytes inline, a longer text in one heap block of
// exactly its size. A collection holds hundreds of thousands of short fields, where std::string
// costs 32 bytes each plus the spare capacity of every block it grew.
//
// Layout: bytes 0..14 hold an inline text and byte 15 its length (0..15). A heap text keeps the
// block's address in bytes 0..7 and its length in the low 56 bits of the word at bytes 8..15,
// whose top byte (byte 15 in memory on either byte order) is kHeapTag. A packed text (made by a
// TextPacker) keeps its bytes' address in bytes 0..7 and, in the word at bytes 8..15, its length
// (32 bits) and the distance back to its chunk's start (24 bits), with kPackedTag on top. A copy
// of a packed text is a text of its own kind, never another reference into the chunk.
class Text {
 public:
  static constexpr std::size_t kInlineCapacity = 15;
  static constexpr std::size_t kMaxSize = (std::uint64_t{1} << 56) - 1;

  Text() noexcept = default;
  Text(std::string_view s) { Init(s); }                      // NOLINT(google-explicit-constructor)
  Text(const char* s) : Text(std::string_view(s)) {}         // NOLINT(google-explicit-constructor)
  Text(const std::string& s) : Text(std::string_view(s)) {}  // NOLINT(google-explicit-constructor)
  Text(const Text& other) { Init(other.view()); }
  Text(Text&& other) noexcept : bytes_(other.bytes_) { other.bytes_ = Bytes{}; }
  ~Text() { Free(); }

  Text& operator=(const Text& other) {
    if (this != &other) Assign(other.view());
    return *this;
  }
  Text& operator=(Text&& other) noexcept {
    if (this != &other) {
      Free();
      bytes_ = other.bytes_;
      other.bytes_ = Bytes{};
    }
    return *this;
  }
  Text& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }
  Text& operator=(const char* s) { return *this = std::string_view(s); }
  Text& operator=(const std::string& s) { return *this = std::string_view(s); }

  [[nodiscard]] const char* data() const noexcept { return IsOutOfLine() ? HeapData() : bytes_.b; }
  [[nodiscard]] std::size_t size() const noexcept {
    if (!IsOutOfLine()) return Tag();
    return IsHeap() ? HeapSize() : static_cast<std::size_t>(PackedWord() & 0xFFFFFFFFU);
  }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  [[nodiscard]] std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  [[nodiscard]] std::string str() const { return std::string(view()); }

  friend bool operator==(const Text& a, const Text& b) noexcept { return a.view() == b.view(); }
  // Exact overloads for the common right-hand sides, so that no comparison has to choose between
  // converting the text and converting the other side.
  friend bool operator==(const Text& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const Text& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend bool operator==(const Text& a, const std::string& b) noexcept {
    return a.view() == std::string_view(b);
  }

  friend std::ostream& operator<<(std::ostream& os, const Text& t) { return os << t.view(); }

 private:
  friend class TextPacker;
  static constexpr unsigned char kHeapTag = 0x80;
  static constexpr unsigned char kPackedTag = 0x81;

  // Trivially copyable storage; the pointer and the length word are read and written through
  // memcpy, which compiles to plain loads and stores.
  struct Bytes {
    alignas(8) char b[16] = {};
  };

  [[nodiscard]] unsigned char Tag() const noexcept {
    return static_cast<unsigned char>(bytes_.b[15]);
  }
  [[nodiscard]] bool IsHeap() const noexcept { return Tag() == kHeapTag; }
  [[nodiscard]] bool IsOutOfLine() const noexcept { return Tag() >= kHeapTag; }
  [[nodiscard]] char* HeapData() const noexcept {
    char* p = nullptr;
    std::memcpy(&p, bytes_.b, sizeof p);
    return p;
  }
  [[nodiscard]] std::size_t HeapSize() const noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes_.b + 8, sizeof word);
    if constexpr (std::endian::native == std::endian::little) {
      return static_cast<std::size_t>(word & kMaxSize);
    } else {
      return static_cast<std::size_t>(word >> 8);
    }
  }

  // A packed text's word without its tag: the length in bits 0..31, the offset in bits 32..55.
  [[nodiscard]] std::uint64_t PackedWord() const noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes_.b + 8, sizeof word);
    if constexpr (std::endian::native == std::endian::little) {
      return word & kMaxSize;
    } else {
      return word >> 8;
    }
  }

  // Makes this text, which owns nothing, the packed text of size bytes at p, offset bytes after
  // the start of its chunk, whose reference to the chunk the caller has already counted.
  void SetPacked(char* p, std::uint32_t size, std::uint32_t offset) noexcept {
    std::memcpy(bytes_.b, &p, sizeof p);
    std::uint64_t word = std::uint64_t{size} | (std::uint64_t{offset} << 32);
    if constexpr (std::endian::native == std::endian::little) {
      word |= std::uint64_t{kPackedTag} << 56;
    } else {
      word = (word << 8) | kPackedTag;
    }
    std::memcpy(bytes_.b + 8, &word, sizeof word);
  }

  // Sets bytes_ to s, which fits inline, with two 8-byte stores built in registers from a few
  // overlapping loads of s: most fields of a collection are this short, and a memcpy of unknown
  // size would be a call, byte stores followed by a 16-byte load a stall.
  void SetInline(std::string_view s) noexcept {
    const char* const p = s.data();
    const std::size_t n = s.size();
    if constexpr (std::endian::native == std::endian::little) {
      std::uint64_t lo = 0;
      std::uint64_t hi = 0;
      if (n >= 8) {
        std::memcpy(&lo, p, 8);
        if (n > 8) {
          std::memcpy(&hi, p + n - 8, 8);
          hi >>= 8 * (16 - n);  // keeps bytes 8..n-1, at the bottom
        }
      } else if (n >= 4) {
        std::uint32_t a = 0;
        std::uint32_t b = 0;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        lo = std::uint64_t{a} | (std::uint64_t{b} << (8 * (n - 4)));
      } else if (n > 0) {
        lo = std::uint64_t{static_cast<unsigned char>(p[0])} |
             (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << (8 * (n / 2))) |
             (std::uint64_t{static_cast<unsigned char>(p[n - 1])} << (8 * (n - 1)));
      }
      hi |= std::uint64_t{n} << 56;
      std::memcpy(bytes_.b, &lo, 8);
      std::memcpy(bytes_.b + 8, &hi, 8);
    } else {
      bytes_ = Bytes{};
      if (n > 0) std::memcpy(bytes_.b, p, n);
      bytes_.b[15] = static_cast<char>(n);
    }
  }

  // Fills bytes_ (which owns nothing) with s.
  void Init(std::string_view s) {
    if (s.size() <= kInlineCapacity) {
      SetInline(s);
      return;
    }
    if (s.size() > kMaxSize) throw std::length_error("tomekit::media::Text: text too long");
    auto block = std::make_unique_for_overwrite<char[]>(s.size());
    std::memcpy(block.get(), s.data(), s.size());
    char* const p = block.release();
    std::memcpy(bytes_.b, &p, sizeof p);
    std::uint64_t word = s.size();
    if constexpr (std::endian::native == std::endian::little) {
      word |= std::uint64_t{kHeapTag} << 56;
    } else {
      word = (word << 8) | kHeapTag;
    }
    std::memcpy(bytes_.b + 8, &word, sizeof word);
  }

  // s may point into this text's own bytes; the old block is freed only once s has been copied.
  void Assign(std::string_view s) {
    if (IsHeap() && HeapSize() == s.size()) {
      std::memmove(HeapData(), s.data(), s.size());
      return;
    }
    Text next(s);
    *this = std::move(next);
  }

  void Free() noexcept {
    if (IsHeap()) {
      const std::unique_ptr<char[]> owned(HeapData());
    } else if (IsOutOfLine()) {
      ReleaseChunk(HeapData() - (PackedWord() >> 32));
    }
  }
  // Drops one reference to the chunk that starts at base; the last one unmaps it.
  static void ReleaseChunk(char* base) noexcept;

  Bytes bytes_;
};

static_assert(sizeof(Text) == 16);

}  // namespace tomekit::media
