/*
 * Lays out rows of headings, text, labelled values and bars, and draws the part of them that fits
 * a scrolling window. SetRows and SetSize both run layout, which stores one Columns entry per row
 * and then brings the offset back into range. Draw relies on those entries and measures no columns
 * itself, so any new way to change the rows or the width must run layout too. Bar lengths are
 * counted in eighths of a cell: BarEighths computes them and BarText turns them into block
 * characters.
 */
#include "ui/chart.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <utility>

#include "term/text.h"
#include "ui/cells.h"
#include "unicode/utf8.h"

namespace tomekit::ui {

namespace {

constexpr char32_t kMoreAbove = U'▲';
constexpr char32_t kMoreBelow = U'▼';
constexpr char32_t kFull = U'█';
// One to seven eighths of a cell, from the left.
constexpr std::array<char32_t, 8> kEighths = {0, U'▏', U'▎', U'▍', U'▌', U'▋', U'▊', U'▉'};

// The blanks between a label and its value or bar, and between a bar and its number.
constexpr std::int64_t kGap = 1;

// Only these kinds share columns. A Text or Blank row therefore ends a group just as a Heading
// does.
bool InGroup(const ChartRow& r) {
  return r.kind == ChartRow::Kind::Value || r.kind == ChartRow::Kind::Bar;
}

}  // namespace

ChartRow ChartRow::Heading(std::string text) {
  ChartRow r;
  r.kind = Kind::Heading;
  r.label = std::move(text);
  return r;
}

ChartRow ChartRow::Text(std::string text) {
  ChartRow r;
  r.kind = Kind::Text;
  r.label = std::move(text);
  return r;
}

ChartRow ChartRow::Value(std::string label, std::string value) {
  ChartRow r;
  r.kind = Kind::Value;
  r.label = std::move(label);
  r.value = std::move(value);
  return r;
}

ChartRow ChartRow::Bar(std::string label, std::int64_t count, std::int64_t most,
                       std::string number) {
  return {.kind = Kind::Bar,
          .label = std::move(label),
          .value = std::move(number),
          .count = count,
          .most = most};
}

std::int64_t BarEighths(std::int64_t count, std::int64_t most, std::int64_t cells) {
  if (count <= 0 || most <= 0 || cells <= 0) return 0;
  const std::int64_t eighths = cells * 8;
  // Rounded to the nearest; computed in long double so that a million books of a million cells
  // cannot overflow.
  const auto share =
      static_cast<long double>(std::min(count, most)) / static_cast<long double>(most);
  // Adding a half before the cast rounds to the nearest: 1 of 3 over 4 cells is 10.67 of 32
  // eighths, which gives 11.
  const auto n = static_cast<std::int64_t>(share * static_cast<long double>(eighths) + 0.5L);
  // The lower bound keeps a tiny count visible, as 1 of 1000 over 4 cells would otherwise round to
  // 0.
  return std::clamp<std::int64_t>(n, 1, eighths);
}

std::string BarText(std::int64_t eighths) {
  std::string out;
  for (std::int64_t i = 0; i < eighths / 8; ++i) unicode::AppendUTF8(out, kFull);
  // Eleven eighths make one full block and then the three-eighths block. A remainder of 0 is
  // skipped, so the zero in the first slot is never appended.
  if (eighths % 8 != 0) unicode::AppendUTF8(out, kEighths[static_cast<std::size_t>(eighths % 8)]);
  return out;
}

std::shared_ptr<Chart> NewChart() {
  return std::make_shared<Chart>();
}

void Chart::SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) {
  this->x = x;
  this->y = y;
  this->h = h;
  this->w = w;
  layout();
}

void Chart::SetRows(std::vector<ChartRow> rows) {
  // The rows must be in place before layout, which sizes columns_ from them.
  rows_ = std::move(rows);
  offset_ = 0;
  layout();
}

Chart::Columns Chart::ColumnsOf(std::size_t row) const {
  return columns_.at(row);
}

void Chart::layout() {
  columns_.assign(rows_.size(), Columns{});
  const std::int64_t inside = std::max<std::int64_t>(w - 1, 0);  // less the mark's column
  for (std::size_t first = 0; first < rows_.size();) {
    if (!InGroup(rows_[first])) {
      ++first;
      continue;
    }
    std::size_t end = first;
    Columns c;
    bool bars = false;
    for (; end < rows_.size() && InGroup(rows_[end]); ++end) {
      c.label = std::max(c.label, term::DisplayWidth(rows_[end].label));
      if (rows_[end].kind == ChartRow::Kind::Bar) {
        bars = true;
        c.number = std::max(c.number, term::DisplayWidth(rows_[end].value));
      }
    }
    // The cap is at least 1, so a very narrow chart still has a label column.
    c.label = std::min(c.label, std::max<std::int64_t>(inside * 2 / 5, 1));
    // With 30 cells inside, labels of 9 and numbers of 3, a full bar gets 30 - 9 - 1 - 1 - 3 = 16
    // cells. A group without bars keeps 0.
    if (bars) c.bar = std::max<std::int64_t>(inside - c.label - kGap - kGap - c.number, 0);
    // Every row of the group gets the same columns, which is what lines up its values and bars.
    std::fill(columns_.begin() + static_cast<std::ptrdiff_t>(first),
              columns_.begin() + static_cast<std::ptrdiff_t>(end), c);
    first = end;
  }
  // Scrolling by nothing only clamps the offset: with 10 rows at offset 6, growing the height from
  // 4 to 8 pulls it back to 2.
  ScrollBy(0);
}

std::int64_t Chart::WidthWanted(std::int64_t barCells) const {
  std::int64_t widest = 0;
  for (std::size_t first = 0; first < rows_.size();) {
    if (!InGroup(rows_[first])) {
      widest = std::max(widest, term::DisplayWidth(rows_[first].label));
      ++first;
      continue;
    }
    // The widest label and the widest remainder are added even when they come from different rows,
    // because the group shares one label column.
    std::int64_t label = 0;
    std::int64_t rest = 0;
    for (; first < rows_.size() && InGroup(rows_[first]); ++first) {
      const ChartRow& r = rows_[first];
      label = std::max(label, term::DisplayWidth(r.label));
      rest = std::max(rest, r.kind == ChartRow::Kind::Bar
                                ? barCells + kGap + term::DisplayWidth(r.value)
                                : term::DisplayWidth(r.value));
    }
    widest = std::max(widest, label + kGap + rest);
  }
  // The extra cell is the scroll mark's column, which layout takes off again.
  return widest + 1;
}

void Chart::ScrollBy(std::int64_t n) {
  // The last offset puts the final row at the bottom of the window; it is 0 when all rows fit.
  const std::int64_t last = std::max<std::int64_t>(RowCount() - std::max<std::int64_t>(h, 0), 0);
  offset_ = std::clamp<std::int64_t>(offset_ + n, 0, last);
}

void Chart::PageBy(std::int64_t pages) {
  // A page is one row less than the height, so one row stays in view, and it is at least 1 so that
  // a low window still moves.
  ScrollBy(pages * std::max<std::int64_t>(h - 1, 1));
}

void Chart::Draw(const Canvas& canvas) {
  // At a width of 1 the mark's column would leave no cell for the rows.
  if (!visible || h <= 0 || w <= 1) return;
  assert(columns_.size() == rows_.size());
  const std::int64_t inside = w - 1;
  for (std::int64_t row = 0; row < h && offset_ + row < RowCount(); ++row) {
    const auto i = static_cast<std::size_t>(offset_ + row);
    const ChartRow& r = rows_[i];
    const Columns& c = columns_[i];
    const std::int64_t at = y + row;
    switch (r.kind) {
      case ChartRow::Kind::Blank:
        break;
      case ChartRow::Kind::Heading:
        internal::PutTextCut(canvas, x, at, r.label, inside, style.Bold());
        break;
      case ChartRow::Kind::Text:
        internal::PutTextCut(canvas, x, at, r.label, inside, style);
        break;
      case ChartRow::Kind::Value: {
        internal::PutTextCut(canvas, x, at, r.label, c.label, style);
        const std::int64_t from = c.label + kGap;
        internal::PutTextCut(canvas, x + from, at, r.value, inside - from, style);
        break;
      }
      case ChartRow::Kind::Bar: {
        internal::PutTextCut(canvas, x, at, r.label, c.label, style);
        std::int64_t from = c.label + kGap;
        const std::int64_t eighths = BarEighths(r.count, r.most, c.bar);
        internal::PutText(canvas, x + from, at, BarText(eighths), barStyle_.value_or(style));
        // A partly filled cell counts as a whole one, so 11 eighths take 2 cells. The number
        // follows its own bar's end, not a common column.
        from += (eighths + 7) / 8 + kGap;
        internal::PutTextCut(canvas, x + from, at, r.value, inside - from, style);
        break;
      }
    }
  }
  // The marks cannot cover a row's text, since everything above is kept within the first w - 1
  // columns.
  if (MoreAbove()) canvas.SetContent(x + w - 1, y, kMoreAbove, style);
  if (MoreBelow()) canvas.SetContent(x + w - 1, y + h - 1, kMoreBelow, style);
}

}  // namespace tomekit::ui
