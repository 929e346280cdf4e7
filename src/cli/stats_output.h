#pragma once

// The statistics as `tomekit stats` writes them.

#include <string>

#include "stats/stats.h"

namespace tomekit::cli {

// The popup's figures as lines: the totals, then each chart under its heading, a label and a
// count a line, labels in a column as wide as the chart's widest; a blank line between two.
[[nodiscard]] std::string StatsText(const stats::Figures& f);

// One JSON object (RFC 8259) on one line:
//   {"books":7,"owned":5,"wished":2,
//    "status":{"none":1,"to-read":1,"currently-reading":1,"read":3,"did-not-finish":1},
//    "rated":5,"average_rating":2.9,"year":2026,"pages_read_this_year":1200,
//    "read_per_year":[{"year":2019,"books":1},...],"ratings":[{"stars":0.5,"books":2},...],
//    "authors":[{"value":"Frank Herbert","books":2},...],"tags":[...],"publishers":[...],
//    "years":[{"value":"1965","books":1},...]}
// average_rating is null when no book is rated, and ratings then lists every half star at 0.
[[nodiscard]] std::string StatsJSON(const stats::Figures& f);

}  // namespace tomekit::cli
