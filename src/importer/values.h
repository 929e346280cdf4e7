#pragma once

// The values of the reading life as other programs write them, read leniently: a value that does
// not read is nothing (std::nullopt), for the caller to leave out and count.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/book.h"

namespace tomekit::importer {

// HTML as plain text: a line break for <br> and between paragraphs (p, div, li, headings,
// blockquote), the entities decoded (the common named ones and every numeric one), any other tag
// dropped. A "<" that opens no tag stays, as does an "&" that starts no entity. Blank lines and
// white space around the whole are trimmed.
[[nodiscard]] std::string HTMLToText(std::string_view html);

// A day as "YYYY-MM-DD" or "YYYY/MM/DD", in brackets or not, a time after it allowed
// ("2021-01-19T22:41:16+01:00", "2021-03-15 10:22:01"). Empty, or calibre's year 101 (no date),
// is the unknown date.
[[nodiscard]] std::optional<media::Date> LooseDate(std::string_view text);

// Stars from 0 to 5 (a point or a comma before the fraction) as quarter stars, a value between
// quarters to the nearest; 0 and empty are none (0). tenPoints: a value above 5 is on a scale of
// 10, and halved.
[[nodiscard]] std::optional<int> LooseRating(std::string_view text, bool tenPoints = false);

// A whole number from 0 to 9,999,999, white space around it allowed; empty is 0.
[[nodiscard]] std::optional<int> LooseCount(std::string_view text);

// Readings as StoryGraph lists them: separated by "," or ";", each "start-end", "start-",
// "-end" or a lone day (one that ended then), the days as LooseDate reads them (without a time).
[[nodiscard]] std::optional<std::vector<media::Reading>> LooseReadings(std::string_view text);

}  // namespace tomekit::importer
