#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "collection/parts.h"
#include "media/book.h"

namespace tomekit::collection {

// The orders the list can show. Added is the order of the IDs; the others sort by a key made of
// the book's folded fields, ties kept in the added order.
enum class Order : std::uint8_t { Added, Title, Author, Series, Year };

// "added", "title", "author", "series", "year".
[[nodiscard]] std::string_view OrderName(Order o);
// The order after o, back to Added after Year.
[[nodiscard]] Order NextOrder(Order o);

// Appends the bytes whose plain byte order is the order o wants:
//   Title:  the folded title without a leading "the ", "a " or "an "; no title last.
//   Author: the folded sort author (or, when it is empty, the last word of the first author),
//           then the series key, then the title key; no author last.
//   Series: the folded series, then the volume in natural order ("2" before "10", "1.5"
//           between "1" and "2"); no series last.
//   Year:   the year's number (its first run of digits, a "-" before it at the start for a
//           year before the era); no number last.
// No key holds a zero byte, so a shorter key sorts before a longer one that begins with it.
void AppendSortKey(const media::Book& b, Order o, std::string& out);

// The Author key with the title's key replaced by titlePlace, the book's place in the Title
// order of the same books (ties there by added order too): it sorts as the Author key does, at
// the cost of the author and series alone. This key may hold zero bytes, in its last four only.
void AppendAuthorKey(const media::Book& b, std::uint32_t titlePlace, std::string& out);

// Sorts items 0..n-1 by their keys, ties by item number. keys holds every item's key one after
// another; item i's key is keys[offsets[i], offsets[i + 1]). Returns the item numbers in order.
// The work is shared out as split says.
[[nodiscard]] std::vector<std::uint32_t> SortByKeys(std::string_view keys,
                                                    std::span<const std::size_t> offsets,
                                                    Split split = {});

}  // namespace tomekit::collection
