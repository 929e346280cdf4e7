#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/ui.h"
#include "ui/wrap.h"

namespace tomekit::ui {

// Lines of text in a window that scrolls: each line wrapped at the width less one column (a line
// too long goes on, on the rows below it), the rows from Offset on shown, and in the last column
// a mark that more follows: "▲" on the first row while rows lie above, "▼" on the last while rows
// lie below. Nothing is cut: every row can be scrolled into view.
// Invariant: 0 <= offset <= max(rows - h, 0), kept by every change of the lines or the size.
class ScrollLines : public Widget, public Scrollable {
 public:
  void Draw(const Canvas& canvas) override;
  // Wraps the lines again at the width and keeps the offset inside the rows.
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) override;
  // New lines, shown from their first row.
  void SetLines(std::vector<std::string> lines);
  [[nodiscard]] const std::vector<std::string>& Lines() const { return lines_; }

  // The rows the lines take in a window w columns wide (the mark's column included).
  [[nodiscard]] std::int64_t RowsAt(std::int64_t w) const;
  // The widest line's cells with the mark's column: the width that wraps none.
  [[nodiscard]] std::int64_t WidthUnwrapped() const;
  [[nodiscard]] std::int64_t Rows() const { return static_cast<std::int64_t>(rows_.size()); }
  [[nodiscard]] std::int64_t Offset() const { return offset_; }
  // Moves the window by n rows, stopping at either end; by a window's height less one row for a
  // page (PageBy(1), PageBy(-1)), so that a row of the page before stays in view.
  void ScrollBy(std::int64_t n) override;
  void PageBy(std::int64_t pages) override;
  [[nodiscard]] bool MoreAbove() const { return offset_ > 0; }
  [[nodiscard]] bool MoreBelow() const { return offset_ + h < Rows(); }

 private:
  void layout();

  std::vector<std::string> lines_;
  std::vector<GlyphLine> rows_;
  std::int64_t offset_ = 0;
};

std::shared_ptr<ScrollLines> NewScrollLines();

}  // namespace tomekit::ui
