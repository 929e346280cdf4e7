#pragma once

#include <vector>

#include "app/screen_tree.h"
#include "stats/stats.h"
#include "term/surface.h"
#include "ui/box.h"
#include "ui/chart.h"

namespace tomekit::app {

// The statistics popup's rows: the totals, then the bars of the books read per year, of the
// ratings by half star and of the top authors, tags, publishers and years, each under its heading.
[[nodiscard]] std::vector<ui::ChartRow> StatsRows(const stats::Figures& f);

// The popup's hints: the scroll keys, and the two that close it.
[[nodiscard]] std::vector<ui::Hint> StatsHints();

// Centred, as wide as the rows with bars of up to kStatsBarCells cells want (at most the screen,
// at least its hints), as high as the rows (at most the screen); the bars shrink to a narrower
// screen and the rows scroll on a lower one.
void PlaceStatsPopup(const ScreenTree& tree, term::Size screen);
inline constexpr std::int64_t kStatsBarCells = 40;

}  // namespace tomekit::app
