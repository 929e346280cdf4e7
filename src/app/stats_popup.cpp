/*
 * Turns the computed figures into rows for a scrolling chart and fits the popup around them.
 * StatsRows lays out the totals, then each chart with its bars or a line saying there are none.
 * PlaceStatsPopup reads the width and row count back from the chart widget, so the rows have to be
 * in it first.
 */
#include "app/stats_popup.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <string>

#include "term/text.h"

namespace tomekit::app {

using ui::ChartRow;

std::vector<ChartRow> StatsRows(const stats::Figures& f) {
  std::vector<ChartRow> rows;
  rows.push_back(ChartRow::Heading("totals"));
  for (auto& [label, value] : stats::Totals(f)) rows.push_back(ChartRow::Value(label, value));
  for (stats::Chart& chart : stats::Charts(f)) {
    rows.push_back(ChartRow::Blank());
    rows.push_back(ChartRow::Heading(std::move(chart.heading)));
    if (chart.bars.empty()) {
      rows.push_back(ChartRow::Text(std::move(chart.none)));
      continue;
    }
    // Each chart has its own scale: counts of 4 and 1 both carry 4 as their most, whatever the
    // other charts hold.
    std::size_t most = 0;
    for (const auto& bar : chart.bars) most = std::max(most, bar.second);
    for (auto& [label, count] : chart.bars) {
      rows.push_back(ChartRow::Bar(std::move(label), static_cast<std::int64_t>(count),
                                   static_cast<std::int64_t>(most), FormatCount(count)));
    }
  }
  return rows;
}

std::vector<ui::Hint> StatsHints() {
  return {{"˄˅ PgUp PgDn scroll", "˄˅ scroll", 1}, {"(esc)/(q) close", "(q)", 0}};
}

void PlaceStatsPopup(const ScreenTree& tree, term::Size screen) {
  // The frame and a blank column before the rows; the chart's own width counts its mark's column.
  const std::int64_t least = term::DisplayWidth(ui::FitHints(StatsHints(), INT64_MAX)) + 5;
  // The screen's limit is applied last, so it wins even over the width the hints need.
  const std::int64_t w =
      std::min(std::max(tree.statsChart->WidthWanted(kStatsBarCells) + 3, least), screen.width);
  // Two more for the frame's top and bottom: a 24-line screen shows at most 22 rows.
  const std::int64_t h = std::min(tree.statsChart->RowCount() + 2, screen.height);
  const std::int64_t x = std::max<std::int64_t>((screen.width - w) / 2, 0);
  const std::int64_t y = std::max<std::int64_t>((screen.height - h) / 2, 0);
  tree.statsPopup->SetSize(x, y, h, w);
}

}  // namespace tomekit::app
