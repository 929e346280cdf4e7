#pragma once

#include <cstdint>
#include <vector>

#include "error/error.h"
#include "media/book.h"

namespace tomekit::database {

// What the program asks of the book store once the schema is current. The MySQL store is the
// real one; the screen's and the flows' tests use an in-memory one.
class Store {
 public:
  virtual ~Store() = default;
  [[nodiscard]] virtual Result<std::vector<media::Book>> GetAllBooks() = 0;
  // Returns the ID the store gave the book.
  [[nodiscard]] virtual Result<std::int64_t> AddBook(const media::Book& b) = 0;
  [[nodiscard]] virtual Status UpdateBook(const media::Book& b) = 0;
  [[nodiscard]] virtual Status DeleteBook(std::int64_t id) = 0;
};

}  // namespace tomekit::database
