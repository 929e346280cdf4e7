/*
 * Pins the exact SQL and the order of bound values that BuildBookCondition makes from a BookQuery,
 * with no server involved. One query mixes text tests on plain columns, tags and loans with number
 * ranges; two smaller ones cover character-set conversion and the empty query.
 */
#include "database/mysql_query.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "media/fields.h"

namespace tomekit::database {
namespace {

// csv must name an entry of kFields, since the found iterator is dereferenced unchecked.
const media::Field& FieldNamed(std::string_view csv) {
  return *std::ranges::find(media::kFields, csv, &media::Field::csv);
}

TEST(BookConditionTest, EveryValueIsAPlaceholderFoundByteForByte) {
  BookQuery q;
  q.contains.push_back({{&FieldNamed("title"), &FieldNamed("tags")}, "100%_\\ o'brien"});
  // An empty value becomes a LENGTH(...) > 0 test and binds nothing.
  q.contains.push_back({{&FieldNamed("lent-to")}, ""});
  // With a non-ASCII value only the byte-count against character-count test is left, again without
  // a placeholder.
  q.contains.push_back({{&FieldNamed("series")}, "日本"});
  q.ranges.push_back({&FieldNamed("pages"), 301, 2147483647});
  q.ranges.push_back({&FieldNamed("rating"), 4, 8});
  q.ranges.push_back({&FieldNamed("year"), 1990, 1999});
  const BookCondition c = BuildBookCondition(q, "books", false);
  EXPECT_EQ(c.sql,
            "((LOCATE(?, LOWER(books.title COLLATE utf8mb4_bin)) > 0 OR "
            "LENGTH(books.title) <> CHAR_LENGTH(books.title)) OR "
            "EXISTS (SELECT 1 FROM book_tags l WHERE l.book = books.id AND "
            "(LOCATE(?, LOWER(l.tag COLLATE utf8mb4_bin)) > 0 OR "
            "LENGTH(l.tag) <> CHAR_LENGTH(l.tag)))) AND "
            "(EXISTS (SELECT 1 FROM book_loans l WHERE l.book = books.id AND "
            "LENGTH(l.borrower) > 0)) AND "
            "(LENGTH(books.series) <> CHAR_LENGTH(books.series)) AND "
            "(LEAST(books.pages, 2147483647) BETWEEN ? AND ?) AND "
            "(ROUND(LEAST(books.rating, 5) * 4) BETWEEN ? AND ?) AND "
            "(books.year NOT REGEXP '^[0-9]{1,9}$' OR CAST(books.year AS UNSIGNED) BETWEEN ? AND "
            "?)");
  // Eight values: the first text twice, once per place, then two for each range. Rating 4 to 8 is
  // bound as 3 to 9, one quarter star wider at each end, while pages and year keep their bounds.
  const std::vector<QueryValue> values{
      "100%_\\ o'brien", "100%_\\ o'brien", std::int64_t{301},  std::int64_t{2147483647},
      std::int64_t{3},   std::int64_t{9},   std::int64_t{1990}, std::int64_t{1999}};
  EXPECT_EQ(c.values, values);

  // A column in another character set: every text is taken as utf8mb4 first.
  BookQuery one;
  one.contains.push_back({{&FieldNamed("genre")}, "sf"});
  EXPECT_EQ(BuildBookCondition(one, "books", true).sql,
            "((LOCATE(?, LOWER(CONVERT(books.genre USING utf8mb4) COLLATE utf8mb4_bin)) > 0 OR "
            "LENGTH(CONVERT(books.genre USING utf8mb4)) <> "
            "CHAR_LENGTH(CONVERT(books.genre USING utf8mb4))))");

  const BookCondition none = BuildBookCondition(BookQuery{}, "books", false);
  EXPECT_EQ(none.sql, "");
  EXPECT_TRUE(none.values.empty());
}

}  // namespace
}  // namespace tomekit::database
