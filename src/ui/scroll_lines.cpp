/*
 * Scrolls through wrapped text by keeping the source lines and the rows made from them apart.
 * SetSize and SetLines rebuild the rows through layout, and Draw shows a window of them starting
 * at offset_. Each change of the offset passes through the clamp in ScrollBy, except the reset to
 * 0 in SetLines.
 */
#include "ui/scroll_lines.h"

#include <algorithm>
#include <utility>

#include "term/text.h"
#include "ui/cells.h"

namespace tomekit::ui {

namespace {

constexpr char32_t kMoreAbove = U'▲';
constexpr char32_t kMoreBelow = U'▼';

std::vector<GlyphLine> Wrap(const std::vector<std::string>& lines, std::int64_t width) {
  std::vector<GlyphLine> rows;
  for (const std::string& line : lines) {
    for (GlyphLine& row : WrapText(line, width)) rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

std::shared_ptr<ScrollLines> NewScrollLines() {
  return std::make_shared<ScrollLines>();
}

void ScrollLines::SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) {
  this->x = x;
  this->y = y;
  this->h = h;
  this->w = w;
  layout();
}

void ScrollLines::SetLines(std::vector<std::string> lines) {
  lines_ = std::move(lines);
  offset_ = 0;
  layout();
}

void ScrollLines::layout() {
  rows_ = w > 1 ? Wrap(lines_, w - 1) : std::vector<GlyphLine>{};
  // Moving by 0 only clamps: fewer rows or a taller window may have put the old offset past the
  // end.
  ScrollBy(0);
}

std::int64_t ScrollLines::RowsAt(std::int64_t width) const {
  // Wraps at one column at least, even where layout would make no rows.
  return static_cast<std::int64_t>(Wrap(lines_, std::max<std::int64_t>(width - 1, 1)).size());
}

std::int64_t ScrollLines::WidthUnwrapped() const {
  std::int64_t widest = 0;
  for (const std::string& line : lines_) widest = std::max(widest, term::DisplayWidth(line));
  return widest + 1;
}

void ScrollLines::ScrollBy(std::int64_t n) {
  // Ten rows in a window of four give a last offset of 6.
  const std::int64_t last = std::max<std::int64_t>(Rows() - std::max<std::int64_t>(h, 0), 0);
  offset_ = std::clamp<std::int64_t>(offset_ + n, 0, last);
}

void ScrollLines::PageBy(std::int64_t pages) {
  // A window of one row still moves by one.
  ScrollBy(pages * std::max<std::int64_t>(h - 1, 1));
}

void ScrollLines::Draw(const Canvas& canvas) {
  if (!visible || h <= 0 || w <= 1) return;
  for (std::int64_t row = 0; row < h && offset_ + row < Rows(); ++row) {
    internal::PutGlyphsCut(canvas, x, y + row, rows_[static_cast<std::size_t>(offset_ + row)],
                           w - 1, style);
  }
  if (MoreAbove()) canvas.SetContent(x + w - 1, y, kMoreAbove, style);
  // In a one-row window both marks share a cell, and "▼", drawn later, wins.
  if (MoreBelow()) canvas.SetContent(x + w - 1, y + h - 1, kMoreBelow, style);
}

}  // namespace tomekit::ui
