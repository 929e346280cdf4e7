#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace tomekit::ui {

// One row of a chart: a heading, a line of text, a label with its value, a bar with its number, or
// a blank.
struct ChartRow {
  enum class Kind : std::uint8_t { Heading, Text, Value, Bar, Blank };
  Kind kind = Kind::Blank;
  std::string label;
  std::string value;       // Value: the text after the label; Bar: the number after the bar
  std::int64_t count = 0;  // Bar: what its length shows
  std::int64_t most = 0;   // Bar: the count of a full bar, the longest of its chart

  [[nodiscard]] static ChartRow Heading(std::string text);
  [[nodiscard]] static ChartRow Text(std::string text);
  [[nodiscard]] static ChartRow Value(std::string label, std::string value);
  [[nodiscard]] static ChartRow Bar(std::string label, std::int64_t count, std::int64_t most,
                                    std::string number);
  [[nodiscard]] static ChartRow Blank() { return {}; }
};

// A bar of count out of most over `cells` cells, in eighths of a cell: rounded to the nearest
// eighth, and never less than one for a count above 0 (a bar that is there shows).
[[nodiscard]] std::int64_t BarEighths(std::int64_t count, std::int64_t most, std::int64_t cells);
// The bar of that many eighths: a full block for each eight, then ▏▎▍▌▋▊▉ for the rest.
[[nodiscard]] std::string BarText(std::int64_t eighths);

// Rows of headings, labelled values and bars in a window that scrolls as ScrollLines does ("▲"
// and "▼" in the last column while rows lie above or below). The rows between two headings make
// a group, laid out together at the width: their labels in a column as wide as the widest (at
// most two fifths of the width, cut with "…"), then the value, or the bar and its number. A bar
// takes the cells its group's numbers leave, so that the longest bar of a chart (count == most)
// ends where the widest number leaves room; a narrower chart shrinks every bar alike.
// Invariant: 0 <= offset <= max(rows - h, 0), kept by every change of the rows or the size.
class Chart : public Widget, public Scrollable {
 public:
  void Draw(const Canvas& canvas) override;
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) override;
  // New rows, shown from the first.
  void SetRows(std::vector<ChartRow> rows);
  [[nodiscard]] const std::vector<ChartRow>& Rows() const { return rows_; }
  // The bars' own style (a colour); without one they are drawn in the widget's.
  void SetBarStyle(term::Style s) { barStyle_ = s; }

  // The width, the scroll mark's column included, that shows every label and value whole with
  // bars of `barCells` cells at the longest.
  [[nodiscard]] std::int64_t WidthWanted(std::int64_t barCells) const;
  [[nodiscard]] std::int64_t RowCount() const { return static_cast<std::int64_t>(rows_.size()); }
  [[nodiscard]] std::int64_t Offset() const { return offset_; }
  void ScrollBy(std::int64_t n) override;
  void PageBy(std::int64_t pages) override;
  [[nodiscard]] bool MoreAbove() const { return offset_ > 0; }
  [[nodiscard]] bool MoreBelow() const { return offset_ + h < RowCount(); }

  // How a group is laid out at the width; for tests.
  struct Columns {
    std::int64_t label = 0;   // cells of the label column
    std::int64_t bar = 0;     // cells of a full bar
    std::int64_t number = 0;  // cells of the widest number
  };
  [[nodiscard]] Columns ColumnsOf(std::size_t row) const;

 private:
  void layout();

  std::vector<ChartRow> rows_;
  std::vector<Columns> columns_;  // per row, as its group is laid out
  std::int64_t offset_ = 0;
  std::optional<term::Style> barStyle_;
};

std::shared_ptr<Chart> NewChart();

}  // namespace tomekit::ui
