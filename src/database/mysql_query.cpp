// Reading the books a filter may show: its tests as a WHERE of one prepared statement.
#include "database/mysql_query.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cassert>

#include "database/mysql.h"
#include "media/fields.h"

namespace tomekit::database {
namespace {

constexpr std::string_view kTags = "book_tags";
constexpr std::string_view kLoans = "book_loans";
// The books table's second name in the scan that reads the matches (GetBooksWhere).
constexpr std::string_view kShown = "shown";

bool ASCII(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The test of one place's text (an SQL expression) for a Contains value. The text is lowered in
// the binary collation, which takes A-Z to a-z and nothing else of ASCII (another collation's may
// not: a Turkish one lowers I to a dotless ı), and LOCATE finds the value in it byte for byte, so
// that no character of the value is special. In utf8mb4 a character outside ASCII is more than
// one byte; a text in another character set is taken as utf8mb4 first (convert).
std::string TextTest(std::string_view text, std::string_view value, bool convert,
                     std::vector<QueryValue>& values) {
  if (value.empty()) return fmt::format("LENGTH({}) > 0", text);
  const std::string utf8 =
      convert ? fmt::format("CONVERT({} USING utf8mb4)", text) : std::string(text);
  std::string notASCII = fmt::format("LENGTH({}) <> CHAR_LENGTH({})", utf8, utf8);
  if (!ASCII(value)) return notASCII;
  values.emplace_back(std::string(value));
  return fmt::format("(LOCATE(?, LOWER({} COLLATE utf8mb4_bin)) > 0 OR {})", utf8, notASCII);
}

std::string PlaceTest(const media::Field& f, std::string_view table, std::string_view value,
                      bool convert, std::vector<QueryValue>& values) {
  if (f.kind == media::FieldKind::Tags || f.kind == media::FieldKind::Loans) {
    const bool tags = f.kind == media::FieldKind::Tags;
    const std::string_view list = tags ? kTags : kLoans;
    const std::string text = fmt::format("l.{}", tags ? "tag" : "borrower");
    return fmt::format("EXISTS (SELECT 1 FROM {} l WHERE l.book = {}.id AND {})", list, table,
                       TextTest(text, value, convert, values));
  }
  assert(!f.column.empty());
  return TextTest(fmt::format("{}.{}", table, f.column), value, convert, values);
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

std::string IDPlaceholders() {
  std::string out = "(";
  for (std::size_t i = 0; i < kIDChunk; ++i) out += i == 0 ? "?" : ", ?";
  return out + ")";
}

BookCondition BuildBookCondition(const BookQuery& q, std::string_view table, bool convert) {
  BookCondition out;
  std::vector<std::string> tests;
  for (const BookQuery::Contains& c : q.contains) {
    assert(!c.places.empty());
    std::string any;
    for (const media::Field* f : c.places) {
      any += any.empty() ? "(" : " OR ";
      any += PlaceTest(*f, table, c.value, convert, out.values);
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
  // The columns tested, by their constant names.
  std::string columns;
  for (const BookQuery::Contains& c : q.contains) {
    for (const media::Field* f : c.places) {
      const std::string_view name = f->kind == media::FieldKind::Tags    ? "tag"
                                    : f->kind == media::FieldKind::Loans ? "borrower"
                                                                         : f->column;
      columns += fmt::format("{}'{}'", columns.empty() ? "" : ", ", name);
    }
  }
  const std::array<QueryValue, 1> table{tableName_};
  const auto others =
      columns.empty()
          ? Result<std::vector<std::int64_t>>(std::vector<std::int64_t>{0})
          : selectNumbers(fmt::format("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE "
                                      "TABLE_SCHEMA = DATABASE() AND TABLE_NAME IN (?, '{}', '{}') "
                                      "AND COLUMN_NAME IN ({}) AND CHARACTER_SET_NAME <> 'utf8mb4'",
                                      kTags, kLoans, columns),
                          table);
  if (!others) return std::unexpected(others.error());
  const BookCondition where =
      BuildBookCondition(q, tableName_, others->empty() || others->front() > 0);
  // The books that pass, each read again by its primary key: the test reads only the columns it
  // names, where the books' own SELECT would unpack every column of every row it looks at, and
  // the page the join reads a match from is the one the scan has just brought in, where a lookup
  // by ID afterwards finds it pushed out of the buffer pool by the rest of the scan. STRAIGHT_JOIN
  // keeps the scan on the side with the test.
  std::vector<media::Book> books;
  const auto read = selectBooks(
      fmt::format("SELECT STRAIGHT_JOIN {} FROM {} JOIN {} AS {} ON {}.id = {}.id WHERE {} "
                  "ORDER BY {}.id",
                  BookColumnsOf(kShown), tableName_, tableName_, kShown, kShown, tableName_,
                  where.sql, tableName_),
      where.values, books);
  if (!read) return std::unexpected(read.error());
  if (!q.lists) return books;
  std::vector<std::int64_t> chunk(kIDChunk);
  for (std::size_t from = 0; from < books.size(); from += kIDChunk) {
    const std::size_t n = std::min(kIDChunk, books.size() - from);
    for (std::size_t i = 0; i < kIDChunk; ++i) chunk[i] = books[from + std::min(i, n - 1)].ID;
    if (auto lists = readLists(std::span(books).subspan(from, n),
                               {tagsInStatement_, readingsInStatement_, loansInStatement_}, chunk);
        !lists) {
      return std::unexpected(lists.error());
    }
  }
  return books;
}

}  // namespace tomekit::database
