#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "error/error.h"
#include "error/system.h"

namespace tomekit::importer {

// A source of bytes read front to back. Read fills at most buffer.size() bytes and returns how
// many it filled; 0 means the end of the input.
class ByteStream {
 public:
  virtual ~ByteStream();
  [[nodiscard]] virtual Result<std::size_t> Read(std::span<char> buffer) = 0;
  // The input's total size in bytes when known up front (a regular file), for sizing results.
  [[nodiscard]] virtual std::optional<std::uint64_t> SizeHint() const { return std::nullopt; }
  // Starts the input over from its first byte, for a second reading in another encoding. A
  // stream that cannot fails.
  [[nodiscard]] virtual Status Rewind();
};

// The bytes of a string, for tests and for text already in memory.
class StringStream : public ByteStream {
 public:
  explicit StringStream(std::string data);
  [[nodiscard]] Result<std::size_t> Read(std::span<char> buffer) override;
  [[nodiscard]] std::optional<std::uint64_t> SizeHint() const override { return data_.size(); }
  [[nodiscard]] Status Rewind() override;

 private:
  std::string data_;
  std::size_t offset_ = 0;
};

// A file opened read-only by its path, taken as given. Owns its descriptor. Small reads are served
// from 64 KiB read ahead at a time: the page cache hands out large reads several times faster
// per byte than 4 KiB ones.
class FileStream : public ByteStream {
 public:
  static constexpr std::size_t kReadAhead = std::size_t{64} << 10;

  // Fails with "open <path>: <reason>", the reason being the system's, e.g.
  // "open /x: no such file or directory", and with "<path>: not a regular file" for a FIFO, a
  // device or a socket, at once: the path is opened without waiting for a writer. A directory
  // opens, and its first read fails.
  [[nodiscard]] static Result<FileStream> Open(const std::string& path);

  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  FileStream(FileStream&& other) noexcept;
  FileStream& operator=(FileStream&& other) noexcept;
  ~FileStream() override;

  // Fails with "read <path>: <reason>", e.g. "read /tmp: is a directory".
  [[nodiscard]] Result<std::size_t> Read(std::span<char> buffer) override;
  [[nodiscard]] std::optional<std::uint64_t> SizeHint() const override { return size_; }
  // Fails with "read <path>: <reason>".
  [[nodiscard]] Status Rewind() override;

 private:
  FileStream(int fd, std::string path, std::optional<std::uint64_t> size)
      : fd_(fd), path_(std::move(path)), size_(size) {}
  [[nodiscard]] Result<std::size_t> ReadSystem(std::span<char> buffer);

  UniqueFd fd_;
  std::string path_;
  std::optional<std::uint64_t> size_;
  std::unique_ptr<char[]> ahead_;  // made on the first small read
  std::size_t aheadPos_ = 0;
  std::size_t aheadEnd_ = 0;
};

}  // namespace tomekit::importer
