#include "collection/order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "collection/fold.h"
#include "unicode/space.h"

namespace tomekit::collection {

namespace {

// Ends a present field; below every byte a folded text keeps.
constexpr char kEnd = '\x01';
// Starts a run of digits in a volume: below every text byte, so numbers come before words.
constexpr char kNumber = '\x02';
// Stands for a missing field: above every byte of UTF-8, so missing fields sort last.
constexpr char kMissing = '\xFF';

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The folded text with the bytes below kNumber + 1 raised to it, so that no key holds a zero
// and no text byte sorts with the markers.
void appendText(std::string_view text, std::string& out) {
  const std::size_t from = out.size();
  AppendFolded(text, out);
  for (std::size_t i = from; i < out.size(); ++i) {
    if (static_cast<unsigned char>(out[i]) <= static_cast<unsigned char>(kNumber)) out[i] = '\x03';
  }
}

std::string_view trim(std::string_view s) {
  return unicode::TrimSpace(s);
}

// "The Hobbit" sorts as "hobbit"; a title that is only the article keeps it.
void appendTitle(std::string_view title, std::string& out) {
  const std::size_t from = out.size();
  appendText(trim(title), out);
  if (out.size() == from) {
    out.push_back(kMissing);
    return;
  }
  const std::string_view folded(out.data() + from, out.size() - from);
  for (const std::string_view article : {"the ", "a ", "an "}) {
    if (folded.size() > article.size() && folded.starts_with(article)) {
      std::size_t cut = article.size();
      while (cut < folded.size() && folded[cut] == ' ') ++cut;
      if (cut < folded.size()) out.erase(from, cut);
      break;
    }
  }
  out.push_back(kEnd);
}

// Digits stripped of leading zeros, preceded by their count, so that numbers compare by value;
// the digits after a "." between digits compare as a fraction, digit by digit.
void appendVolume(std::string_view volume, std::string& out) {
  std::string folded;
  appendText(trim(volume), folded);
  std::size_t i = 0;
  bool afterNumber = false;
  while (i < folded.size()) {
    if (isDigit(folded[i])) {
      std::size_t j = i;
      while (j < folded.size() && isDigit(folded[j])) ++j;
      const bool fraction = afterNumber && i > 0 && folded[i - 1] == '.';
      if (fraction) {
        out.append(folded, i, j - i);
      } else {
        std::size_t k = i;
        while (k + 1 < j && folded[k] == '0') ++k;
        const std::size_t digits = std::min<std::size_t>(j - k, 250);
        out.push_back(kNumber);
        out.push_back(static_cast<char>(3 + digits));
        out.append(folded, k, j - k);
      }
      afterNumber = !fraction;
      i = j;
      continue;
    }
    afterNumber = afterNumber && folded[i] == '.';
    out.push_back(folded[i]);
    ++i;
  }
  out.push_back(kEnd);
}

void appendSeries(const media::Book& b, std::string& out) {
  const std::string_view series = trim(b.Series);
  if (series.empty()) {
    out.push_back(kMissing);
    return;
  }
  appendText(series, out);
  out.push_back(kEnd);
  appendVolume(b.Volume, out);
}

std::string_view authorName(const media::Book& b) {
  const std::string_view sort = trim(b.SortAuthor);
  if (!sort.empty() || b.Authors.empty()) return sort;
  const std::string_view first = trim(b.Authors.front());
  std::size_t start = first.size();
  // The last word: back to the blank before it (ASCII blanks; a name rarely holds others).
  while (start > 0 && first[start - 1] != ' ' && first[start - 1] != '\t') --start;
  return first.substr(start);
}

void appendYear(std::string_view year, std::string& out) {
  const std::string_view y = trim(year);
  std::size_t i = 0;
  while (i < y.size() && !isDigit(y[i])) ++i;
  if (i == y.size()) {
    out.push_back(kMissing);
    return;
  }
  const bool negative = i == 1 && y[0] == '-';
  std::size_t j = i;
  while (j < y.size() && isDigit(y[j])) ++j;
  while (i + 1 < j && y[i] == '0') ++i;
  // Digits of the number, their count before them; a year before the era sorts before every
  // other, its larger numbers first.
  const std::size_t digits = std::min<std::size_t>(j - i, 200);
  if (negative) {
    out.push_back('\x03');
    out.push_back(static_cast<char>(250 - digits));
    for (std::size_t k = i; k < j; ++k) out.push_back(static_cast<char>('9' - y[k] + '0'));
  } else {
    out.push_back('\x05');
    out.push_back(static_cast<char>(3 + digits));
    out.append(y, i, j - i);
  }
  out.push_back(kEnd);
}

// The eight bytes of an item's key from depth on as a number that compares as they do, zeros
// past the key's end.
std::uint64_t chunkAt(std::string_view keys, std::span<const std::size_t> offsets,
                      std::uint32_t item, std::size_t depth) {
  const std::size_t begin = offsets[item] + depth;
  const std::size_t end = offsets[item + 1];
  if (begin >= end) return 0;
  const std::size_t size = end - begin;
  if (begin + 8 <= keys.size()) {
    // Eight bytes are there to read, if not all of this key's: the rest are cut off.
    std::uint64_t v = 0;
    std::memcpy(&v, keys.data() + begin, 8);
    if constexpr (std::endian::native == std::endian::little) v = std::byteswap(v);
    return size >= 8 ? v : v & ~(~std::uint64_t{0} >> (8 * size));
  }
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i)
    v = (v << 8) | (i < size ? static_cast<unsigned char>(keys[begin + i]) : 0U);
  return v;
}

struct Item {
  std::uint64_t chunk;
  std::uint32_t item;
};

// Sorts r, whose items are in item order, by their chunks, ties kept in item order. Many items
// go by a radix sort, a byte of the chunk a pass from the lowest up, stable, so that it keeps
// them in item order where the chunks tie; a byte that every chunk shares costs no pass.
void sortByChunk(std::span<Item> r) {
  constexpr std::size_t kFew = 512;
  if (r.size() < kFew) {
    std::ranges::sort(r, {}, [](const Item& it) { return std::pair(it.chunk, it.item); });
    return;
  }
  std::uint64_t any = 0;
  std::uint64_t all = ~std::uint64_t{0};
  for (const Item& it : r) {
    any |= it.chunk;
    all &= it.chunk;
  }
  const std::uint64_t differ = any ^ all;
  std::vector<Item> spare(r.size());
  std::span<Item> from = r;
  std::span<Item> to = spare;
  for (int shift = 0; shift < 64; shift += 8) {
    if (((differ >> shift) & 0xFFU) == 0) continue;
    std::array<std::size_t, 256> start{};
    for (const Item& it : from) ++start[(it.chunk >> shift) & 0xFFU];
    std::size_t sum = 0;
    for (std::size_t& c : start) sum += std::exchange(c, sum);
    for (const Item& it : from) to[start[(it.chunk >> shift) & 0xFFU]++] = it;
    std::swap(from, to);
  }
  if (from.data() != r.data()) std::ranges::copy(from, r.begin());
}

void sortFrom(std::span<Item> r, std::size_t depth, std::string_view keys,
              std::span<const std::size_t> offsets);

// Sorts each run of r (sorted by its chunks) whose items tie on their chunk by the bytes from
// depth on.
void sortTies(std::span<Item> r, std::size_t depth, std::string_view keys,
              std::span<const std::size_t> offsets) {
  std::size_t a = 0;
  while (a < r.size()) {
    std::size_t b = a + 1;
    while (b < r.size() && r[b].chunk == r[a].chunk) ++b;
    if (b - a > 1) sortFrom(r.subspan(a, b - a), depth, keys, offsets);
    a = b;
  }
}

// Sorts r, whose items are in item order and share their first depth bytes, by the bytes from
// depth on: eight at a time, and only the runs that still tie go on to the next eight. A run
// that ties on all eight is not sorted at all, so long shared beginnings cost one pass each.
void sortFrom(std::span<Item> r, std::size_t depth, std::string_view keys,
              std::span<const std::size_t> offsets) {
  for (;;) {
    bool same = true;
    bool longer = false;
    for (std::size_t i = 0; i < r.size(); ++i) {
      // The items of a run lie far apart in keys: their bytes are asked for ahead of their turn.
      if (i + 8 < r.size()) __builtin_prefetch(keys.data() + offsets[r[i + 8].item] + depth);
      Item& it = r[i];
      it.chunk = chunkAt(keys, offsets, it.item, depth);
      same = same && it.chunk == r[0].chunk;
      longer = longer || offsets[it.item + 1] - offsets[it.item] > depth + 8;
    }
    if (!longer) {
      if (!same) sortByChunk(r);
      return;
    }
    if (!same) break;
    depth += 8;
  }
  sortByChunk(r);
  sortTies(r, depth + 8, keys, offsets);
}

void appendAuthorAndSeries(const media::Book& b, std::string& out) {
  const std::string_view name = authorName(b);
  if (name.empty()) {
    out.push_back(kMissing);
  } else {
    appendText(name, out);
    out.push_back(kEnd);
  }
  appendSeries(b, out);
}

}  // namespace

void AppendAuthorKey(const media::Book& b, std::uint32_t titlePlace, std::string& out) {
  appendAuthorAndSeries(b, out);
  // The author and series end where their own bytes say, so the four bytes always meet four.
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((titlePlace >> shift) & 0xFFU));
}

std::string_view OrderName(Order o) {
  switch (o) {
    case Order::Added:
      return "added";
    case Order::Title:
      return "title";
    case Order::Author:
      return "author";
    case Order::Series:
      return "series";
    case Order::Year:
      return "year";
  }
  return "added";
}

Order NextOrder(Order o) {
  switch (o) {
    case Order::Added:
      return Order::Title;
    case Order::Title:
      return Order::Author;
    case Order::Author:
      return Order::Series;
    case Order::Series:
      return Order::Year;
    case Order::Year:
      return Order::Added;
  }
  return Order::Added;
}

void AppendSortKey(const media::Book& b, Order o, std::string& out) {
  switch (o) {
    case Order::Added:
      return;
    case Order::Title:
      appendTitle(b.Title, out);
      return;
    case Order::Author:
      appendAuthorAndSeries(b, out);
      appendTitle(b.Title, out);
      return;
    case Order::Series:
      appendSeries(b, out);
      return;
    case Order::Year:
      appendYear(b.Year, out);
      return;
  }
}

std::vector<std::uint32_t> SortByKeys(std::string_view keys, std::span<const std::size_t> offsets,
                                      Split split) {
  const std::size_t n = offsets.empty() ? 0 : offsets.size() - 1;
  std::vector<Item> items(n);
  const std::size_t parts = split.PartsFor(n);
  const auto byChunk = [](const Item& it) { return std::pair(it.chunk, it.item); };
  // The first eight bytes of every key, each part sorted by them on a thread of its own, the
  // parts merged: the items carry their bytes, so the merge reads no key.
  RunParts(parts, [&](std::size_t p) {
    const std::size_t begin = PartStart(n, p, parts);
    const std::size_t end = PartStart(n, p + 1, parts);
    for (std::size_t i = begin; i < end; ++i) {
      const auto item = static_cast<std::uint32_t>(i);
      items[i] = {chunkAt(keys, offsets, item, 0), item};
    }
    sortByChunk(std::span(items).subspan(begin, end - begin));
  });
  for (std::size_t width = 1; width < parts; width *= 2) {
    for (std::size_t p = 0; p + width < parts; p += 2 * width) {
      const auto at = [&](std::size_t q) {
        return items.begin() + static_cast<std::ptrdiff_t>(PartStart(n, std::min(q, parts), parts));
      };
      std::ranges::inplace_merge(at(p), at(p + width), at(p + 2 * width), {}, byChunk);
    }
  }
  // The runs that tie on those bytes go on from the ninth byte, the runs shared out among the
  // threads, a part ending only where a run does.
  std::vector<std::size_t> cuts(parts + 1, n);
  cuts[0] = 0;
  for (std::size_t p = 1; p < parts; ++p) {
    std::size_t c = std::max(PartStart(n, p, parts), cuts[p - 1]);
    while (c > 0 && c < n && items[c].chunk == items[c - 1].chunk) ++c;
    cuts[p] = c;
  }
  RunParts(parts, [&](std::size_t p) {
    sortTies(std::span(items).subspan(cuts[p], cuts[p + 1] - cuts[p]), 8, keys, offsets);
  });
  std::vector<std::uint32_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = items[i].item;
  return out;
}

}  // namespace tomekit::collection
