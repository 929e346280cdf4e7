/*
 * Keeps the cells in one row-major vector, cell (x, y) at y * width_ + x, and upholds one rule
 * over it: a character two columns wide is followed in its row by a continuation cell. SetContent
 * and ResizeGrid repair the neighbours when a write or a new edge would split such a pair, and Row
 * relies on the rule when it skips continuation cells.
 */
#include "term/memory_screen.h"

#include "term/text.h"
#include "unicode/utf8.h"

namespace tomekit::term {

MemorySurface::MemorySurface(std::int64_t width, std::int64_t height)
    : width_(width), height_(height), cells_(static_cast<std::size_t>(width * height)) {}

void MemorySurface::Clear() {
  for (Cell& c : cells_) c = Cell{};
}

void MemorySurface::SetContent(std::int64_t x, std::int64_t y, char32_t mainc,
                               std::u32string_view combining, Style style) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  Cell& cell = Mutable(x, y);
  // Writing over either half of a wide character blanks its other half, as a terminal does.
  if (cell.continuation && x > 0) Mutable(x - 1, y) = Cell{U' ', {}, Mutable(x - 1, y).style};
  if (!cell.continuation && CharWidth(cell.ch) == 2 && x + 1 < width_) {
    Mutable(x + 1, y) = Cell{U' ', {}, cell.style};
  }
  const int width = CharWidth(mainc);
  if (width == 2 && x + 1 >= width_) {
    cell = Cell{U' ', {}, style};  // half a wide character does not fit: a terminal shows a blank
    return;
  }
  cell = Cell{mainc, std::u32string(combining), style, false};
  if (width == 2) {
    // The new right half may land on the left half of another wide character, whose own right half
    // would then be orphaned: with one at columns 2 and 3, a wide write at 1 blanks column 3.
    Cell& right = Mutable(x + 1, y);
    if (!right.continuation && CharWidth(right.ch) == 2 && x + 2 < width_) {
      Mutable(x + 2, y) = Cell{U' ', {}, right.style};
    }
    right = Cell{U' ', {}, style, true};
  }
}

void MemorySurface::ResizeGrid(std::int64_t width, std::int64_t height) {
  std::vector<Cell> cells(static_cast<std::size_t>(width * height));
  for (std::int64_t y = 0; y < std::min(height, height_); ++y) {
    for (std::int64_t x = 0; x < std::min(width, width_); ++x) {
      cells[static_cast<std::size_t>(y * width + x)] = Mutable(x, y);
    }
    // A wide character whose right half fell off the new edge is a blank, as on a terminal.
    if (width > 0 && width < width_) {
      Cell& last = cells[static_cast<std::size_t>(y * width + width - 1)];
      if (!last.continuation && CharWidth(last.ch) == 2) last = Cell{U' ', {}, last.style};
    }
  }
  // Mutable indexes with the old width_, so the members change only after the copy.
  cells_ = std::move(cells);
  width_ = width;
  height_ = height;
}

const MemorySurface::Cell& MemorySurface::At(std::int64_t x, std::int64_t y) const {
  // The bounds check covers the flat index alone, so x must lie within the row: at width 4, (4, 0)
  // is the cell (0, 1).
  return cells_.at(static_cast<std::size_t>(y * width_ + x));
}

std::string MemorySurface::Row(std::int64_t y) const {
  std::string out;
  for (std::int64_t x = 0; x < width_; ++x) {
    const Cell& c = At(x, y);
    if (c.continuation) continue;
    unicode::AppendUTF8(out, c.ch);
    for (const char32_t m : c.combining) unicode::AppendUTF8(out, m);
  }
  return out;
}

std::string MemorySurface::ToString() const {
  std::string out;
  for (std::int64_t y = 0; y < height_; ++y) {
    out += Row(y);
    out += '\n';
  }
  return out;
}

}  // namespace tomekit::term
