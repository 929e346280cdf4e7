// Reading the books a filter may show: its tests as a WHERE of one prepared statement.
#include "database/mysql_query.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>

#include "database/mysql.h"
#include "media/fields.h"

namespace tomekit::database {
namespace {

constexpr std::string_view kTags = "book_tags";
constexpr std::string_view kLoans = "book_loans";

bool ASCII(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The test of one place's text (an SQL expression) for a Contains value. The text is taken as
// utf8mb4 whatever its column's character set, so that a character outside ASCII is more than one
// byte of it; its lowering is the binary collation's, which takes A-Z to a-z and nothing else of
// ASCII (another collation's may not: a Turkish one lowers I to a dotless ı).
std::string TextTest(std::string_view text, std::string_view value,
                     std::vector<QueryValue>& values) {
  const std::string utf8 = fmt::format("CONVERT({} USING utf8mb4)", text);
  if (value.empty()) return fmt::format("LENGTH({}) > 0", text);
  std::string notASCII = fmt::format("LENGTH({}) <> CHAR_LENGTH({})", utf8, text);
  if (!ASCII(value)) return notASCII;
  values.emplace_back(ContainsPattern(value));
  return fmt::format("(LOWER({} COLLATE utf8mb4_bin) LIKE ? ESCAPE '!' OR {})", utf8, notASCII);
}

std::string PlaceTest(const media::Field& f, std::string_view table, std::string_view value,
                      std::vector<QueryValue>& values) {
  if (f.kind == media::FieldKind::Tags || f.kind == media::FieldKind::Loans) {
    const bool tags = f.kind == media::FieldKind::Tags;
    const std::string_view list = tags ? kTags : kLoans;
    const std::string text = fmt::format("l.{}", tags ? "tag" : "borrower");
    return fmt::format("EXISTS (SELECT 1 FROM {} l WHERE l.book = {}.id AND {})", list, table,
                       TextTest(text, value, values));
  }
  assert(!f.column.empty());
  return TextTest(fmt::format("{}.{}", table, f.column), value, values);
}

std::string RangeTest(const BookQuery::Range& r, std::string_view table,
                      std::vector<QueryValue>& values) {
  const media::Field& f = *r.field;
  const std::string column = fmt::format("{}.{}", table, f.column);
  std::int64_t low = r.low;
  std::int64_t high = r.high;
  std::string number;
  std::string otherwise;
  switch (f.kind) {
    case media::FieldKind::Number:
      // The store reads a larger number as the largest an int holds.
      number = fmt::format("LEAST({}, 2147483647)", column);
      break;
    case media::FieldKind::Rating:
      // Quarter stars as the store rounds them; a quarter more either way in case the server's
      // rounding of a value another client wrote is not the store's.
      number = fmt::format("ROUND(LEAST({}, 5) * 4)", column);
      low -= 1;
      high += 1;
      break;
    default:
      // A year of plain digits is their number; any other text is read by the filter.
      number = fmt::format("CAST({} AS UNSIGNED)", column);
      otherwise = fmt::format("{} NOT REGEXP '^[0-9]{{1,9}}$' OR ", column);
      break;
  }
  values.emplace_back(low);
  values.emplace_back(high);
  return fmt::format("({}{} BETWEEN ? AND ?)", otherwise, number);
}

}  // namespace

std::string ContainsPattern(std::string_view text) {
  std::string out = "%";
  for (const char c : text) {
    if (c == '%' || c == '_' || c == '!') out.push_back('!');
    out.push_back(c);
  }
  out.push_back('%');
  return out;
}

std::string IDPlaceholders() {
  std::string out = "(";
  for (std::size_t i = 0; i < kIDChunk; ++i) out += i == 0 ? "?" : ", ?";
  return out + ")";
}

BookCondition BuildBookCondition(const BookQuery& q, std::string_view table) {
  BookCondition out;
  std::vector<std::string> tests;
  for (const BookQuery::Contains& c : q.contains) {
    assert(!c.places.empty());
    std::string any;
    for (const media::Field* f : c.places) {
      any += any.empty() ? "(" : " OR ";
      any += PlaceTest(*f, table, c.value, out.values);
    }
    tests.push_back(any + ")");
  }
  for (const BookQuery::Range& r : q.ranges) tests.push_back(RangeTest(r, table, out.values));
  for (const std::string& t : tests) {
    if (!out.sql.empty()) out.sql += " AND ";
    out.sql += t;
  }
  return out;
}

Result<std::vector<media::Book>> MySQL::GetBooksWhere(const BookQuery& q) {
  if (q.Everything()) return GetAllBooks();
  const BookCondition where = BuildBookCondition(q, tableName_);
  std::string statement = "SELECT id";
  for (const media::Field& f : media::kFields) {
    if (!f.column.empty()) statement += fmt::format(", {}", f.column);
  }
  statement += fmt::format(" FROM {} WHERE {} ORDER BY id", tableName_, where.sql);
  std::vector<media::Book> books;
  if (auto read = selectBooks(statement, where.values, books); !read) {
    return std::unexpected(read.error());
  }
  // The lists by the IDs found, not by their range: the books a filter finds lie far apart.
  std::vector<std::int64_t> ids(kIDChunk);
  for (std::size_t from = 0; from < books.size(); from += kIDChunk) {
    const std::size_t n = std::min(kIDChunk, books.size() - from);
    const std::span<media::Book> chunk(books.data() + from, n);
    for (std::size_t i = 0; i < kIDChunk; ++i) ids[i] = chunk[std::min(i, n - 1)].ID;
    if (auto lists =
            readLists(chunk, {tagsInStatement_, readingsInStatement_, loansInStatement_}, ids);
        !lists) {
      return std::unexpected(lists.error());
    }
  }
  return books;
}

}  // namespace tomekit::database
