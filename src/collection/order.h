#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "collection/match.h"
#include "media/book.h"

namespace tomekit::collection {

// The orders the list can show. Stored is the order of the IDs, which the store gives out as books
// are stored; the others sort by a key made of the book's folded fields or its numbers, ties kept
// in the stored order.
enum class Order : std::uint8_t { Stored, Title, Author, Series, Year, Rating, Read, Added, Due };

// "stored", "title", "author", "series", "year", "rating", "read", "added", "due".
[[nodiscard]] std::string_view OrderName(Order o);
// The order of that name, if any.
[[nodiscard]] std::optional<Order> OrderNamed(std::string_view name);
// The order after o, back to Stored after Due.
[[nodiscard]] Order NextOrder(Order o);
// What the list's title says of the order: "by rating", "by title, reversed"; for Stored nothing,
// or "reversed".
[[nodiscard]] std::string OrderTitle(Order o, bool reversed);

// A key starts with this byte when its book lacks the field the order sorts by (such books come
// last, in both directions); no other key does.
inline constexpr char kMissingKey = '\xFF';

// The fields a key is made of, each folded as a search text holds it (see AppendSearchField).
struct KeyFields {
  std::string_view title;
  std::string_view firstAuthor;  // empty when the book has no author
  std::string_view sortAuthor;
  std::string_view series;
  std::string_view volume;
  std::string_view year;
  BookNumbers numbers;
};

// Appends the bytes whose plain byte order is the order o wants, from the folded fields:
//   Title:  the title without a leading "the ", "a " or "an "; no title last.
//   Author: the sort author (or, when it is empty, the last word of the first author), then the
//           series key, then the title key; no author last.
//   Series: the series, then the volume in natural order ("2" before "10", "1.5" between "1"
//           and "2"); no series last.
//   Year:   the year's number (its first run of digits, a "-" before it at the start for a year
//           before the era); no number last.
//   Rating: the highest first; none last.
//   Read:   the latest end of a reading first; no reading ended last.
//   Added:  the newest day first; an unknown day last.
//   Due:    the books out, the soonest due day first, those without one after them; books in last.
// Each field is trimmed of white space first. No key holds a zero byte, so a shorter key sorts
// before a longer one that begins with it.
void AppendKey(const KeyFields& f, Order o, std::string& out);
// The same, of a book's fields as they are (folded here).
void AppendSortKey(const media::Book& b, Order o, std::string& out);

// Sorts items 0..n-1 by their keys, ties by item number. keys holds every item's key one after
// another; item i's key is keys[offsets[i], offsets[i + 1]). Returns the item numbers in order.
[[nodiscard]] std::vector<std::uint32_t> SortByKeys(std::string_view keys,
                                                    std::span<const std::size_t> offsets);

}  // namespace tomekit::collection
