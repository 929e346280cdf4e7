#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "database/store.h"

namespace tomekit::database {

// A value bound to a prepared statement's placeholder.
using QueryValue = std::variant<std::int64_t, std::string>;

// The condition of a BookQuery on the books table (named table), with its values in the order of
// its placeholders; an empty condition for a query that lets every book through. convert: some
// text column is not in utf8mb4.
struct BookCondition {
  std::string sql;
  std::vector<QueryValue> values;
};
[[nodiscard]] BookCondition BuildBookCondition(const BookQuery& q, std::string_view table,
                                               bool convert);

// The columns a book is read from (the ID, then the columns of kFields), each qualified by the
// given table or alias.
[[nodiscard]] std::string BookColumnsOf(std::string_view table);

// IDs a statement of a book's tags, readings or loans asks for at once: the placeholders of its
// "IN (...)", the last ID repeated where a chunk has fewer.
inline constexpr std::size_t kIDChunk = 512;
// "(?, ?, ...)" with kIDChunk placeholders.
[[nodiscard]] std::string IDPlaceholders();

}  // namespace tomekit::database
