#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace tomekit {

// The system's reason for an errno value, in English whatever the locale, with its first letter
// in lower case as error texts are written here ("no such file or directory", "remote I/O error").
inline std::string SystemReason(int err) {
  const char* text = strerrordesc_np(err);
  std::string reason = text != nullptr ? text : "errno " + std::to_string(err);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  return reason;
}

// The one owner of a file descriptor: closed when it goes, moved but never copied. -1 holds none.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  [[nodiscard]] int Get() const noexcept { return fd_; }
  [[nodiscard]] bool Valid() const noexcept { return fd_ >= 0; }
  // Closes the descriptor held, if any, and holds fd.
  void Reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes the descriptor; the error of the close (which can be the first word of a failed write
  // on some file systems), or 0.
  int Close() noexcept {
    if (fd_ < 0) return EBADF;
    return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace tomekit
