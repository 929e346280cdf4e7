/*
 * Supplies input bytes from memory or from a file through one pull interface, where a count of 0
 * ends the input. For files, Open settles what the path names before any byte is read; Read then
 * serves small requests from a read-ahead buffer, which ReadSystem fills. The position in a file
 * is split between the kernel's offset and the unread span from aheadPos_ to aheadEnd_, so code
 * that moves one must settle the other.
 */
#include "importer/byte_stream.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "error/system.h"

namespace tomekit::importer {
ByteStream::~ByteStream() = default;

Status ByteStream::Rewind() {
  return Fail("the input cannot be read again");
}

StringStream::StringStream(std::string data) : data_(std::move(data)) {}

Result<std::size_t> StringStream::Read(std::span<char> buffer) {
  // offset_ never passes data_.size(), so the subtraction cannot wrap. With 10 bytes, offset_ 8
  // and a buffer of 4, n is 2, and the next call returns 0.
  const std::size_t n = std::min(buffer.size(), data_.size() - offset_);
  std::memcpy(buffer.data(), data_.data() + offset_, n);
  offset_ += n;
  return n;
}

Status StringStream::Rewind() {
  offset_ = 0;
  return {};
}

Result<FileStream> FileStream::Open(const std::string& path) {
  // The system would stop the name at a NUL and open another file than the one named.
  if (path.find('\0') != std::string::npos) {
    return Fail(fmt::format("open {}: {}", path, SystemReason(EINVAL)));
  }
  const std::string notRegular = path + ": not a regular file";
  // Without O_NONBLOCK a FIFO's open waits for a writer; the flag is cleared again for the reads.
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved first, since the stat below can overwrite errno.
    const int reason = errno;
    // A socket cannot be opened at all; it is still no regular file.
    if (struct stat st{};
        reason == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      return Fail(notRegular);
    }
    return Fail(fmt::format("open {}: {}", path, SystemReason(reason)));
  }
  // From here the descriptor belongs to file, so the early returns below need no close of their
  // own.
  FileStream file(fd, path, std::nullopt);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(fmt::format("open {}: {}", path, SystemReason(errno)));
  if (S_ISDIR(st.st_mode)) return file;  // fails on its first read, as it always has
  if (!S_ISREG(st.st_mode)) return Fail(notRegular);
  if (const int flags = ::fcntl(fd, F_GETFL);
      flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return Fail(fmt::format("open {}: {}", path, SystemReason(errno)));
  }
  file.size_ = static_cast<std::uint64_t>(st.st_size);
  return file;
}

FileStream::FileStream(FileStream&& other) noexcept
    : fd_(std::move(other.fd_)),
      path_(std::move(other.path_)),
      size_(other.size_),
      ahead_(std::move(other.ahead_)),
      aheadPos_(std::exchange(other.aheadPos_, 0)),
      aheadEnd_(std::exchange(other.aheadEnd_, 0)) {}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
  if (this != &other) {
    fd_ = std::move(other.fd_);
    path_ = std::move(other.path_);
    size_ = other.size_;
    ahead_ = std::move(other.ahead_);
    aheadPos_ = std::exchange(other.aheadPos_, 0);
    aheadEnd_ = std::exchange(other.aheadEnd_, 0);
  }
  return *this;
}

FileStream::~FileStream() = default;

Result<std::size_t> FileStream::Read(std::span<char> buffer) {
  if (aheadPos_ == aheadEnd_) {
    // Skips the extra copy, but only once the buffer is drained; otherwise bytes would come out of
    // order.
    if (buffer.size() >= kReadAhead) return ReadSystem(buffer);
    if (!ahead_) ahead_ = std::make_unique_for_overwrite<char[]>(kReadAhead);
    auto n = ReadSystem(std::span<char>(ahead_.get(), kReadAhead));
    // The positions are still equal here, so a later call tries the system again.
    if (!n) return n;
    aheadPos_ = 0;
    aheadEnd_ = *n;
  }
  // May return less than asked: with 100 bytes left and 4096 wanted, it gives 100 without a system
  // call.
  const std::size_t n = std::min(buffer.size(), aheadEnd_ - aheadPos_);
  std::memcpy(buffer.data(), ahead_.get() + aheadPos_, n);
  aheadPos_ += n;
  return n;
}

Status FileStream::Rewind() {
  if (!fd_.Valid() || ::lseek(fd_.Get(), 0, SEEK_SET) != 0) {
    return Fail(fmt::format("read {}: {}", path_, SystemReason(!fd_.Valid() ? EBADF : errno)));
  }
  // Buffered bytes belong to the old offset and are dropped only after the seek succeeds.
  aheadPos_ = 0;
  aheadEnd_ = 0;
  return {};
}

Result<std::size_t> FileStream::ReadSystem(std::span<char> buffer) {
  if (!fd_.Valid()) return Fail(fmt::format("read {}: {}", path_, SystemReason(EBADF)));
  for (;;) {
    const ssize_t n = ::read(fd_.Get(), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return Fail(fmt::format("read {}: {}", path_, SystemReason(errno)));
  }
}

}  // namespace tomekit::importer
