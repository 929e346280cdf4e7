#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "error/error.h"
#include "importer/byte_stream.h"

namespace tomekit::importer {

enum class Encoding : std::uint8_t { UTF8, UTF16LE, UTF16BE, Windows1252 };

// "UTF-8", "UTF-16LE", "UTF-16BE", "Windows-1252".
[[nodiscard]] std::string_view EncodingName(Encoding e) noexcept;

// A file's bytes as UTF-8 text. A byte order mark at the start names the encoding and is dropped:
// UTF-8, or UTF-16 (little or big endian), which is converted. Without one the bytes are UTF-8 as
// they are, checked on the way through: at the first sequence that is not well-formed UTF-8 the
// stream ends early and Invalid() says so, and the caller reads the input again as Windows-1252.
// Text converted from UTF-16 gets U+FFFD for a lone surrogate or an odd last byte.
class TextStream : public ByteStream {
 public:
  // given: read as this encoding whatever the start says (a UTF-8 byte order mark is still
  // dropped). Without one, the mark decides.
  explicit TextStream(ByteStream& in, std::optional<Encoding> given = std::nullopt);
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;

  [[nodiscard]] Result<std::size_t> Read(std::span<char> buffer) override;
  [[nodiscard]] std::optional<std::uint64_t> SizeHint() const override { return in_.SizeHint(); }

  // The encoding read; known after the first Read.
  [[nodiscard]] Encoding encoding() const noexcept { return encoding_; }
  // The input, taken as UTF-8, was not: the stream ended at the first bad sequence.
  [[nodiscard]] bool Invalid() const noexcept { return invalid_; }

 private:
  static constexpr std::size_t kRawSize = std::size_t{16} << 10;

  [[nodiscard]] Status Start();
  // Checks UTF-8 that passes through, its state carried from call to call.
  [[nodiscard]] bool Valid(const char* p, std::size_t n) noexcept;
  [[nodiscard]] Result<std::size_t> ReadConverted(std::span<char> buffer);
  // At least n raw bytes ahead unless the input ends first; false on a read error (kept).
  [[nodiscard]] Status Want(std::size_t n);
  // Decodes the next character from the raw bytes into out; its length, 0 when they are used up.
  std::size_t Decode(char* out) noexcept;

  ByteStream& in_;
  std::optional<Encoding> given_;
  Encoding encoding_ = Encoding::UTF8;
  bool started_ = false;
  bool invalid_ = false;
  bool rawEOF_ = false;
  // The UTF-8 checker's state: continuation bytes still due and the range of the next one.
  std::uint8_t need_ = 0;
  std::uint8_t lo_ = 0x80;
  std::uint8_t hi_ = 0xBF;
  // Bytes read while looking for the mark that belong to the text.
  std::array<char, 3> head_{};
  std::size_t headPos_ = 0;
  std::size_t headEnd_ = 0;
  // Raw input of a converted encoding, and a converted character that did not fit the caller's
  // buffer.
  std::unique_ptr<char[]> raw_;
  std::size_t rawPos_ = 0;
  std::size_t rawEnd_ = 0;
  std::array<char, 4> spill_{};
  std::size_t spillPos_ = 0;
  std::size_t spillEnd_ = 0;
};

}  // namespace tomekit::importer
