#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "media/book.h"

namespace tomekit::media {

// "YYYY-MM-DD" for a real day of the years 1000 to 9999 (what the store's DATE columns hold);
// nothing else. White space around it is allowed.
[[nodiscard]] std::optional<Date> ParseDate(std::string_view text);
// "YYYY-MM-DD", or "" for an unknown date.
[[nodiscard]] std::string FormatDate(Date d);
[[nodiscard]] bool RealDay(int year, int month, int day);
// The local calendar day now.
[[nodiscard]] Date Today();
// Days from d to the later day e (negative when e is earlier); both known.
[[nodiscard]] int DaysBetween(Date d, Date e);
// d moved by n days.
[[nodiscard]] Date AddDays(Date d, int n);

// Readings as tomekit's CSV and the edit row hold them: ISO 8601 intervals joined by "; ", an
// unknown day left empty ("2021-03-01/2021-03-15; /2023-01-20"), "/" for a reading without dates.
[[nodiscard]] std::string FormatReadings(const std::vector<Reading>& readings);
// Reads FormatReadings's text back. Pieces are split at ";" and trimmed; an empty piece is no
// reading; a lone date is a reading that ended that day. A reading that ends before it starts is
// refused.
[[nodiscard]] Result<std::vector<Reading>> ParseReadings(std::string_view text);
// As the details show them: "2021-03-01 – 2021-03-15; – 2023-01-20"; a reading without dates is
// "undated".
[[nodiscard]] std::string DisplayReadings(const std::vector<Reading>& readings);

}  // namespace tomekit::media
