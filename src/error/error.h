#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tomekit {

// An error value: a message the user may read, and optionally the error it wraps.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // The "prefix: %w" form: the message is prefix followed by the cause's message, and the cause is
  // kept so that callers can still reach the original error.
  static Error Wrap(std::string_view prefix, Error cause) {
    Error e(std::string(prefix) + cause.message_);
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  [[nodiscard]] const std::string& Message() const noexcept { return message_; }
  [[nodiscard]] const Error* Cause() const noexcept { return cause_.get(); }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

}  // namespace tomekit
