#include "app/stats_popup.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <string>

#include "term/text.h"

namespace tomekit::app {

namespace {

using ui::ChartRow;

std::int64_t Most(const std::vector<stats::Tally>& tallies) {
  std::int64_t most = 0;
  for (const stats::Tally& t : tallies) most = std::max(most, static_cast<std::int64_t>(t.books));
  return most;
}

void AddTop(std::vector<ChartRow>& rows, std::string heading,
            const std::vector<stats::Tally>& top) {
  rows.push_back(ChartRow::Blank());
  rows.push_back(ChartRow::Heading(std::move(heading)));
  if (top.empty()) {
    rows.push_back(ChartRow::Text("none"));
    return;
  }
  const std::int64_t most = Most(top);
  for (const stats::Tally& t : top) {
    const auto n = static_cast<std::int64_t>(t.books);
    rows.push_back(ChartRow::Bar(t.value, n, most, FormatCount(t.books)));
  }
}

}  // namespace

std::vector<ChartRow> StatsRows(const stats::Figures& f) {
  std::vector<ChartRow> rows;
  rows.push_back(ChartRow::Heading("totals"));
  for (auto& [label, value] : stats::Totals(f)) rows.push_back(ChartRow::Value(label, value));

  rows.push_back(ChartRow::Blank());
  rows.push_back(ChartRow::Heading("books read per year"));
  if (f.readPerYear.empty()) {
    rows.push_back(ChartRow::Text(fmt::format("no reading ended in {} to {}",
                                              f.today.Year - (stats::kYears - 1), f.today.Year)));
  } else {
    std::int64_t most = 0;
    for (const stats::YearCount& y : f.readPerYear)
      most = std::max(most, static_cast<std::int64_t>(y.books));
    for (const stats::YearCount& y : f.readPerYear) {
      rows.push_back(ChartRow::Bar(fmt::format("{}", y.year), static_cast<std::int64_t>(y.books),
                                   most, FormatCount(y.books)));
    }
  }

  rows.push_back(ChartRow::Blank());
  rows.push_back(ChartRow::Heading("ratings in stars"));
  if (f.rated == 0) {
    rows.push_back(ChartRow::Text("none"));
  } else {
    const auto most = static_cast<std::int64_t>(*std::ranges::max_element(f.ratings));
    for (std::size_t h = 0; h < stats::kHalves; ++h) {
      rows.push_back(ChartRow::Bar(stats::HalfStars(h + 1), static_cast<std::int64_t>(f.ratings[h]),
                                   most, FormatCount(f.ratings[h])));
    }
  }

  AddTop(rows, "authors with the most books", f.authors);
  AddTop(rows, "tags", f.tags);
  AddTop(rows, "publishers", f.publishers);
  AddTop(rows, "years of publication", f.years);
  return rows;
}

std::vector<ui::Hint> StatsHints() {
  return {{"˄˅ PgUp PgDn scroll", "˄˅ scroll", 1}, {"(esc)/(q) close", "(q)", 0}};
}

void PlaceStatsPopup(const ScreenTree& tree, term::Size screen) {
  // The frame and a blank column before the rows; the chart's own width counts its mark's column.
  const std::int64_t least = term::DisplayWidth(ui::FitHints(StatsHints(), INT64_MAX)) + 5;
  const std::int64_t w =
      std::min(std::max(tree.statsChart->WidthWanted(kStatsBarCells) + 3, least), screen.width);
  const std::int64_t h = std::min(tree.statsChart->RowCount() + 2, screen.height);
  const std::int64_t x = std::max<std::int64_t>((screen.width - w) / 2, 0);
  const std::int64_t y = std::max<std::int64_t>((screen.height - h) / 2, 0);
  tree.statsPopup->SetSize(x, y, h, w);
}

}  // namespace tomekit::app
