/*
 * Turns changes to books into the text the change log keeps and reads it back. LogRows packs long
 * runs of adds or deletes into shared rows whose IDs FormatIds writes; ParseIds, SplitBooks and
 * DecodeBook take such rows apart again. Line feeds in values are escaped, which is what lets an
 * empty line part two encoded books. LogCursor stands apart: it holds the highest row ID seen and
 * the gaps below it, and Saw updates both after a look at the log.
 */
#include "changelog/log.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <utility>

namespace tomekit::changelog {

namespace {

// KindWord and ParseKind both search this table: a kind without an entry would be written as
// "edit", and its word would not be read back.
constexpr std::array<std::pair<ChangeKind, std::string_view>, 7> kKinds{{
    {ChangeKind::Add, "add"},
    {ChangeKind::Edit, "edit"},
    {ChangeKind::Delete, "delete"},
    {ChangeKind::Import, "import"},
    {ChangeKind::Update, "update"},
    {ChangeKind::Undo, "undo"},
    {ChangeKind::Redo, "redo"},
}};

constexpr std::array<std::pair<Op, std::string_view>, 3> kOps{{
    {Op::Add, "add"},
    {Op::Edit, "edit"},
    {Op::Delete, "delete"},
}};

// Takes the whole text or nothing: an empty one, a negative number, "12x" and a number beyond 64
// bits all give nullopt.
std::optional<std::int64_t> ParseID(std::string_view s) {
  std::int64_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

// Tabs and line feeds part the names, values and lines of an encoded book, so no value may hold
// them raw. Without the doubled backslash, a value's own backslash and t would come back as a tab.
void Escape(std::string& out, std::string_view s) {
  for (const char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    switch (s[++i]) {
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      // The second of two backslashes lands here and stands for one.
      default:
        out += s[i];
    }
  }
  return out;
}

}  // namespace

std::string_view KindWord(ChangeKind k) {
  for (const auto& [kind, word] : kKinds) {
    if (kind == k) return word;
  }
  return "edit";
}

std::optional<ChangeKind> ParseKind(std::string_view word) {
  for (const auto& [kind, w] : kKinds) {
    if (w == word) return kind;
  }
  return std::nullopt;
}

std::string_view OpWord(Op op) {
  for (const auto& [o, word] : kOps) {
    if (o == op) return word;
  }
  return "edit";
}

std::optional<Op> ParseOp(std::string_view word) {
  for (const auto& [o, w] : kOps) {
    if (w == word) return o;
  }
  return std::nullopt;
}

std::string FormatIds(std::span<const std::int64_t> ids) {
  std::string out;
  std::size_t i = 0;
  while (i < ids.size()) {
    // The longest run from ids[i] in one step.
    std::size_t j = i + 1;
    // The distance to the next ID is the step tried: 1,3,5,7,8 has step 2 up to 7 and gives
    // "1-7/2,8".
    const std::int64_t step = j < ids.size() ? ids[j] - ids[i] : 1;
    while (j < ids.size() && ids[j] - ids[j - 1] == step && step > 0) ++j;
    if (!out.empty()) out += ',';
    if (j - i == 1 || (j - i == 2 && step != 1)) {
      // A single ID, or two that are no run.
      out += std::to_string(ids[i]);
      // The second of two is left for the next round, as it may open a longer run: 1,5,6,7 gives
      // "1,5-7".
      i += 1;
      continue;
    }
    out += std::to_string(ids[i]);
    out += '-';
    out += std::to_string(ids[j - 1]);
    if (step != 1) {
      out += '/';
      out += std::to_string(step);
    }
    i = j;
  }
  return out;
}

Result<std::vector<std::int64_t>> ParseIds(std::string_view text) {
  std::vector<std::int64_t> ids;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    std::string_view part = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    std::int64_t step = 1;
    if (const std::size_t slash = part.find('/'); slash != std::string_view::npos) {
      const auto s = ParseID(part.substr(slash + 1));
      // A step of 0 would keep the loop below from ending.
      if (!s || *s == 0) return Fail("not a list of IDs: " + std::string(part));
      step = *s;
      part = part.substr(0, slash);
    }
    const std::size_t dash = part.find('-');
    const auto first = ParseID(part.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : ParseID(part.substr(dash + 1));
    // Each part must begin above the last ID read, so the result ascends without duplicates: "4,2"
    // and "5-7,7" fail.
    if (!first || !last || *last < *first || (!ids.empty() && *first <= ids.back())) {
      return Fail("not a list of IDs: " + std::string(part));
    }
    // The last ID need not be met: "1-8/3" gives 1, 4 and 7.
    for (std::int64_t id = *first; id <= *last; id += step) ids.push_back(id);
  }
  return ids;
}

std::string EncodeBook(const media::Book& b) {
  std::string out;
  for (const media::Field& f : media::kFields) {
    out += f.csv;
    out += '\t';
    Escape(out, media::EditValue(b, f));
    out += '\n';
  }
  return out;
}

Result<media::Book> DecodeBook(std::string_view text) {
  media::Book b;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty()) continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return Fail("not a book of the log: " + std::string(line));
    const media::Field* f = media::FieldByCSV(line.substr(0, tab));
    if (f == nullptr) continue;
    if (Status s = media::SetEditValue(b, *f, Unescape(line.substr(tab + 1))); !s) {
      return std::unexpected(s.error());
    }
  }
  return b;
}

std::vector<LogRow> LogRows(std::span<const LogItem> items) {
  std::vector<LogRow> rows;
  std::vector<std::size_t> chunk;
  for (std::size_t next = 0; next < items.size();) {
    const Op op = items[next].op;
    std::size_t end = next + 1;
    while (end < items.size() && items[end].op == op) ++end;
    // The whole run's length decides, before it is cut up: 1005 deletes become rows of 1000 and 5,
    // though 5 alone would be too few.
    if (op == Op::Edit || end - next < kRunFrom) {
      for (; next < end; ++next) {
        const LogItem& item = items[next];
        rows.push_back({.op = item.op,
                        .book = item.book,
                        .field = item.field,
                        .before = item.before,
                        .after = item.after});
      }
      continue;
    }
    while (next < end) {
      chunk.clear();
      std::size_t bytes = 0;
      // The size is tested before a book is added, so a row can pass kRunBytes by its last book.
      for (; next < end && chunk.size() < kRunBooks && (chunk.empty() || bytes < kRunBytes);
           ++next) {
        chunk.push_back(next);
        bytes += items[next].before.value_or("").size();
      }
      // The books ascend, as FormatIds wants them; a Delete row's encodings follow them.
      std::ranges::sort(chunk, {}, [&](std::size_t i) { return items[i].book; });
      std::vector<std::int64_t> ids;
      ids.reserve(chunk.size());
      std::string before;
      before.reserve(bytes + chunk.size());
      for (const std::size_t i : chunk) {
        assert(ids.empty() || items[i].book > ids.back());
        ids.push_back(items[i].book);
        // A run of adds is logged by its IDs alone; the items' after is not carried over.
        if (op == Op::Delete) {
          before += items[i].before.value_or("");
          before += '\n';
        }
      }
      LogRow& row = rows.emplace_back();
      row.op = op;
      row.book = ids.front();
      row.books = FormatIds(ids);
      if (op == Op::Delete) row.before = std::move(before);
    }
  }
  return rows;
}

std::vector<std::string_view> SplitBooks(std::string_view before) {
  // Each encoding ends its last line; an empty line follows it.
  std::vector<std::string_view> out;
  while (!before.empty()) {
    const std::size_t end = before.find("\n\n");
    if (end == std::string_view::npos) {
      out.push_back(before);
      break;
    }
    // The first line feed ends the encoding's last line and stays with it; the second is the
    // separator. The views point into the caller's text, which must outlive them.
    out.push_back(before.substr(0, end + 1));
    before.remove_prefix(end + 2);
  }
  return out;
}

std::vector<std::int64_t> LogCursor::Holes() const {
  std::vector<std::int64_t> ids;
  ids.reserve(holes_.size());
  for (const Hole& h : holes_) ids.push_back(h.id);
  return ids;
}

void LogCursor::Saw(std::span<const std::int64_t> ids, double now) {
  std::vector<std::int64_t> seen(ids.begin(), ids.end());
  std::ranges::sort(seen);
  // Filled holes go, and old ones.
  std::erase_if(holes_, [&](const Hole& h) {
    return now - h.since > kHoleSeconds || std::ranges::binary_search(seen, h.id);
  });
  for (const std::int64_t id : seen) {
    if (id <= last_) continue;
    // The IDs of the series between the last seen and this one are awaited (the newest of them
    // after a jump).
    const std::int64_t span = static_cast<std::int64_t>(kMaxHoles) * step_;
    std::int64_t gap = last_ + step_;
    // Skips the holes that would be dropped again below, in whole steps to stay in the series.
    // From 0 to 1000000 with step 1, gap moves from 1 to 999744, which leaves the 256 holes up to
    // 999999.
    if (id - gap > span) gap += (id - gap - span) / step_ * step_;
    for (; gap < id; gap += step_) holes_.push_back({gap, now});
    last_ = id;
  }
  if (holes_.size() > kMaxHoles) {
    // New holes are appended above the old, so the lowest IDs are at the front and are given up
    // first.
    holes_.erase(holes_.begin(), holes_.end() - static_cast<std::ptrdiff_t>(kMaxHoles));
  }
  CheckInvariants();
}

void LogCursor::CheckInvariants() const {
  for (std::size_t i = 0; i < holes_.size(); ++i) {
    assert(holes_[i].id < last_);
    assert(i == 0 || holes_[i - 1].id < holes_[i].id);
    // Holds as long as the IDs given to Saw lie in the series, since last_ takes their values.
    assert((last_ - holes_[i].id) % step_ == 0);
  }
  assert(holes_.size() <= kMaxHoles);
}

}  // namespace tomekit::changelog
