/*
 * Turns one set of computed figures into the two forms the command prints. The text form takes its
 * labels, headings and bars ready-made from the stats functions and only lays them out; the JSON
 * form reads the figures directly and places its commas and braces by hand, so the order of its
 * appends is part of the syntax.
 */
#include "cli/stats_output.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "export/table.h"
#include "media/fields.h"
#include "term/text.h"

namespace tomekit::cli {

namespace {

// label, padded to the column, then the value.
void Line(std::string& out, std::string_view label, std::size_t column, std::string_view value) {
  out += label;
  // The subtraction is unsigned, so column must be at least the label's display width. With column
  // 18, "owned" (5 wide) gets 18 - 5 + 2 = 15 spaces.
  out.append(column - static_cast<std::size_t>(term::DisplayWidth(label)) + 2, ' ');
  out += value;
  out += '\n';
}

// Starts with a comma, so a member must already stand before it in the object. The name goes in
// unescaped, the values escaped; an empty list gives [].
void Tallies(std::string& out, std::string_view name, const std::vector<stats::Tally>& tallies) {
  out += fmt::format(",\"{}\":[", name);
  for (std::size_t i = 0; i < tallies.size(); ++i) {
    out += i == 0 ? "{\"value\":" : ",{\"value\":";
    exporter::AppendJSONString(out, tallies[i].value);
    out += fmt::format(",\"books\":{}}}", tallies[i].books);
  }
  out += ']';
}

}  // namespace

std::string StatsText(const stats::Figures& f) {
  std::string out;
  const auto totals = stats::Totals(f);
  std::size_t column = 0;
  for (const auto& [label, value] : totals)
    column = std::max(column, static_cast<std::size_t>(term::DisplayWidth(label)));
  for (const auto& [label, value] : totals) Line(out, label, column, value);
  for (const stats::Chart& chart : stats::Charts(f)) {
    out += '\n';
    out += chart.heading;
    out += '\n';
    if (chart.bars.empty()) {
      out += chart.none;
      out += '\n';
      continue;
    }
    // Measured afresh for each chart, so a long author does not push the counts of the years
    // apart.
    column = 0;
    for (const auto& [label, count] : chart.bars)
      column = std::max(column, static_cast<std::size_t>(term::DisplayWidth(label)));
    for (const auto& [label, count] : chart.bars)
      Line(out, label, column, stats::FormatNumber(static_cast<std::int64_t>(count)));
  }
  return out;
}

std::string StatsJSON(const stats::Figures& f) {
  std::string out = fmt::format("{{\"books\":{},\"owned\":{},\"wished\":{},\"status\":{{", f.books,
                                f.owned, f.wished);
  // The index doubles as the enum's value, so f.statuses must follow the order of ReadStatus.
  for (std::size_t s = 0; s < stats::kStatuses; ++s) {
    const auto status = static_cast<media::ReadStatus>(s);
    const std::string_view word =
        status == media::ReadStatus::None ? "none" : media::StatusWord(status);
    out += fmt::format("{}\"{}\":{}", s == 0 ? "" : ",", word, f.statuses[s]);
  }
  // The average goes in unquoted, as a JSON number; with nothing rated there is none to work out.
  out += fmt::format("}},\"rated\":{},\"average_rating\":{},\"year\":{},", f.rated,
                     f.rated == 0 ? std::string("null") : stats::FormatAverage(f), f.today.Year);
  out += fmt::format("\"pages_read_this_year\":{},\"loans_out\":{},\"overdue\":{},",
                     f.pagesReadThisYear, f.loansOut, f.overdue);
  out += "\"read_per_year\":[";
  for (std::size_t i = 0; i < f.readPerYear.size(); ++i) {
    out += fmt::format("{}{{\"year\":{},\"books\":{}}}", i == 0 ? "" : ",", f.readPerYear[i].year,
                       f.readPerYear[i].books);
  }
  out += "],\"ratings\":[";
  // Slot h counts the books at h + 1 half stars: slot 8 is nine halves, 4.5.
  for (std::size_t h = 0; h < stats::kHalves; ++h) {
    out += fmt::format("{}{{\"stars\":{},\"books\":{}}}", h == 0 ? "" : ",",
                       stats::HalfStars(h + 1), f.ratings[h]);
  }
  out += ']';
  Tallies(out, "authors", f.authors);
  Tallies(out, "tags", f.tags);
  Tallies(out, "publishers", f.publishers);
  Tallies(out, "years", f.years);
  out += "}\n";
  return out;
}

}  // namespace tomekit::cli
