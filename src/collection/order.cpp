#include "collection/order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "collection/match.h"
#include "unicode/space.h"

namespace tomekit::collection {

namespace {

// Ends a present field; below every byte a folded field keeps (see AppendSearchField).
constexpr char kEnd = '\x01';
// Starts a run of digits in a volume: below every text byte, so numbers come before words.
constexpr char kNumber = '\x02';
// Stands for a missing field: above every byte of UTF-8, so missing fields sort last.
constexpr char kMissing = kMissingKey;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view trim(std::string_view s) {
  return unicode::TrimSpace(s);
}

// "The Hobbit" sorts as "hobbit"; a title that is only the article keeps it.
void appendTitle(std::string_view title, std::string& out) {
  std::string_view t = trim(title);
  if (t.empty()) {
    out.push_back(kMissing);
    return;
  }
  for (const std::string_view article : {"the ", "a ", "an "}) {
    if (t.size() > article.size() && t.starts_with(article)) {
      std::size_t cut = article.size();
      while (cut < t.size() && t[cut] == ' ') ++cut;
      if (cut < t.size()) t.remove_prefix(cut);
      break;
    }
  }
  out.append(t);
  out.push_back(kEnd);
}

// Digits stripped of leading zeros, preceded by their count, so that numbers compare by value;
// the digits after a "." between digits compare as a fraction, digit by digit.
void appendVolume(std::string_view volume, std::string& out) {
  const std::string_view v = trim(volume);
  std::size_t i = 0;
  bool afterNumber = false;
  while (i < v.size()) {
    if (isDigit(v[i])) {
      std::size_t j = i;
      while (j < v.size() && isDigit(v[j])) ++j;
      const bool fraction = afterNumber && i > 0 && v[i - 1] == '.';
      if (fraction) {
        out.append(v.substr(i, j - i));
      } else {
        std::size_t k = i;
        while (k + 1 < j && v[k] == '0') ++k;
        const std::size_t digits = std::min<std::size_t>(j - k, 250);
        out.push_back(kNumber);
        out.push_back(static_cast<char>(3 + digits));
        out.append(v.substr(k, j - k));
      }
      afterNumber = !fraction;
      i = j;
      continue;
    }
    afterNumber = afterNumber && v[i] == '.';
    out.push_back(v[i]);
    ++i;
  }
  out.push_back(kEnd);
}

void appendSeries(const KeyFields& f, std::string& out) {
  const std::string_view series = trim(f.series);
  if (series.empty()) {
    out.push_back(kMissing);
    return;
  }
  out.append(series);
  out.push_back(kEnd);
  appendVolume(f.volume, out);
}

std::string_view authorName(const KeyFields& f) {
  const std::string_view sort = trim(f.sortAuthor);
  if (!sort.empty()) return sort;
  const std::string_view first = trim(f.firstAuthor);
  std::size_t start = first.size();
  // The last word: back to the blank before it (a folded blank is ASCII but for a few).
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
    out.append(y.substr(i, j - i));
  }
  out.push_back(kEnd);
}

// One byte, the highest rating lowest.
void appendRating(int quarters, std::string& out) {
  if (quarters <= 0) {
    out.push_back(kMissing);
    return;
  }
  out.push_back(static_cast<char>(3 + 20 - std::min(quarters, 20)));
}

// Eight digits that grow as the day gets earlier, so that the latest sorts first.
void appendDay(std::int32_t day, std::string& out) {
  if (day <= 0) {
    out.push_back(kMissing);
    return;
  }
  std::array<char, 8> digits{};
  std::int32_t n = 99'999'999 - std::min(day, 99'999'999);
  for (std::size_t i = digits.size(); i-- > 0; n /= 10) digits[i] = static_cast<char>('0' + n % 10);
  out.append(digits.data(), digits.size());
}

// The earliest due day first (eight digits of the day), a loan without one after every day.
void appendDue(const BookNumbers& n, std::string& out) {
  if (!n.out) {
    out.push_back(kMissing);
    return;
  }
  if (n.due <= 0) {
    out.push_back('9');
    out.push_back('9');
    return;
  }
  std::array<char, 8> digits{};
  std::int32_t d = std::min(n.due, 99'999'999);
  for (std::size_t i = digits.size(); i-- > 0; d /= 10) digits[i] = static_cast<char>('0' + d % 10);
  out.append(digits.data(), digits.size());
}

}  // namespace

constexpr std::array<Order, 9> kOrders = {Order::Stored, Order::Title, Order::Author,
                                          Order::Series, Order::Year,  Order::Rating,
                                          Order::Read,   Order::Added, Order::Due};

std::string_view OrderName(Order o) {
  switch (o) {
    case Order::Stored:
      return "stored";
    case Order::Title:
      return "title";
    case Order::Author:
      return "author";
    case Order::Series:
      return "series";
    case Order::Year:
      return "year";
    case Order::Rating:
      return "rating";
    case Order::Read:
      return "read";
    case Order::Added:
      return "added";
    case Order::Due:
      return "due";
  }
  return "stored";
}

std::optional<Order> OrderNamed(std::string_view name) {
  for (const Order o : kOrders) {
    if (OrderName(o) == name) return o;
  }
  return std::nullopt;
}

Order NextOrder(Order o) {
  const auto at = static_cast<std::size_t>(std::ranges::find(kOrders, o) - kOrders.begin());
  return kOrders[(at + 1) % kOrders.size()];
}

std::string OrderTitle(Order o, bool reversed) {
  if (o == Order::Stored) return reversed ? "reversed" : "";
  std::string title = "by ";
  title += OrderName(o);
  if (reversed) title += ", reversed";
  return title;
}

void AppendKey(const KeyFields& f, Order o, std::string& out) {
  switch (o) {
    case Order::Stored:
      return;
    case Order::Title:
      appendTitle(f.title, out);
      return;
    case Order::Author:
      if (const std::string_view name = authorName(f); name.empty()) {
        out.push_back(kMissing);
      } else {
        out.append(name);
        out.push_back(kEnd);
      }
      appendSeries(f, out);
      appendTitle(f.title, out);
      return;
    case Order::Series:
      appendSeries(f, out);
      return;
    case Order::Year:
      appendYear(f.year, out);
      return;
    case Order::Rating:
      appendRating(f.numbers.rating, out);
      return;
    case Order::Read:
      appendDay(f.numbers.lastRead, out);
      return;
    case Order::Added:
      appendDay(f.numbers.added, out);
      return;
    case Order::Due:
      appendDue(f.numbers, out);
      return;
  }
}

void AppendSortKey(const media::Book& b, Order o, std::string& out) {
  std::array<std::string, 6> folded;
  const std::array<std::string_view, 6> raw = {
      b.Title,      b.Authors.empty() ? std::string_view() : std::string_view(b.Authors.front()),
      b.SortAuthor, b.Series,
      b.Volume,     b.Year};
  for (std::size_t i = 0; i < raw.size(); ++i) AppendSearchField(raw[i], folded[i]);
  AppendKey({folded[0], folded[1], folded[2], folded[3], folded[4], folded[5], NumbersOf(b)}, o,
            out);
}

namespace {

// Eight bytes of a key from depth on as three numbers that compare as the bytes do (zeros past
// its end), its size and the item: 32 bytes that a sort moves about and compares without a look at
// the keys, which lie scattered.
constexpr std::size_t kPrefix = 24;
struct Item {
  std::array<std::uint64_t, kPrefix / 8> prefix;
  std::uint32_t size;
  std::uint32_t item;
};

// Sets it's prefix to its key's bytes from depth on.
void fill(Item& it, std::string_view key, std::size_t depth) {
  std::array<char, kPrefix> bytes{};
  if (depth < key.size())
    std::memcpy(bytes.data(), key.data() + depth, std::min(key.size() - depth, kPrefix));
  for (std::size_t w = 0; w < it.prefix.size(); ++w) {
    std::uint64_t v = 0;
    std::memcpy(&v, bytes.data() + 8 * w, 8);
    if constexpr (std::endian::native == std::endian::little) v = std::byteswap(v);
    it.prefix[w] = v;
  }
}

// An object, not a function, so that the sort calls it inline.
constexpr struct {
  bool operator()(const Item& a, const Item& b) const noexcept {
    for (std::size_t w = 0; w < a.prefix.size(); ++w) {
      if (a.prefix[w] != b.prefix[w]) return a.prefix[w] < b.prefix[w];
    }
    return a.item < b.item;
  }
} kBefore;

// Sorts items, whose keys share their first depth bytes, by the rest, ties by item: by the next
// kPrefix bytes, then each run that ties on them (and goes on past them) by the bytes after, so
// that a long shared beginning costs a pass per kPrefix bytes, never a look at two keys per
// comparison. No key holds a zero byte, so keys that end within the bytes compared and tie are
// the same key.
template <class KeyOf>
void sortFrom(std::span<Item> items, std::size_t depth, const KeyOf& keyOf) {
  for (Item& it : items) fill(it, keyOf(it.item), depth);
  std::ranges::sort(items, kBefore);
  const std::size_t next = depth + kPrefix;
  std::size_t a = 0;
  while (a < items.size()) {
    std::size_t b = a + 1;
    bool longer = items[a].size > next;
    while (b < items.size() && items[b].prefix == items[a].prefix) {
      longer = longer || items[b].size > next;
      ++b;
    }
    if (b - a > 1 && longer) sortFrom(items.subspan(a, b - a), next, keyOf);
    a = b;
  }
}

}  // namespace

std::vector<std::uint32_t> SortByKeys(std::string_view keys, std::span<const std::size_t> offsets) {
  const std::size_t n = offsets.empty() ? 0 : offsets.size() - 1;
  const auto keyOf = [&](std::uint32_t i) {
    return keys.substr(offsets[i], offsets[i + 1] - offsets[i]);
  };
  std::vector<Item> items(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto item = static_cast<std::uint32_t>(i);
    items[i].item = item;
    items[i].size =
        static_cast<std::uint32_t>(std::min<std::size_t>(keyOf(item).size(), UINT32_MAX));
  }
  sortFrom(items, 0, keyOf);
  std::vector<std::uint32_t> out;
  out.reserve(n);
  for (const Item& it : items) out.push_back(it.item);
  return out;
}

}  // namespace tomekit::collection
