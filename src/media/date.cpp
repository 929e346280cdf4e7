/*
 * Converts dates and lists of readings to text and back, and does arithmetic on days.
 * ParseReadings sends both sides of a reading through ParseDate, which accepts only what RealDay
 * confirms. Arithmetic turns a date into a count of days from 1970-01-01 and, for AddDays, back
 * again, so month ends and leap days need no cases of their own. An unknown date prints as
 * nothing, and the readings text builds on that.
 */
#include "media/date.h"

#include <fmt/format.h>

#include <charconv>
#include <ctime>

#include "unicode/space.h"

namespace tomekit::media {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian), after Howard Hinnant's
// days_from_civil.
long daysFromCivil(int y, int m, int d) {
  // The year is counted from 1 March, which puts the leap day last: 2024-02-29 becomes day 365
  // (from 0) of year 2023.
  y -= m <= 2 ? 1 : 0;
  // Integer division rounds towards zero; the shift by 399 makes it round down for negative years,
  // so yoe stays within 0 to 399.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // From March on, (153 * month + 2) / 5 is the number of days before a month: for 1 April the
  // month is 1, and 155 / 5 = 31.
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 days make 400 years, and 719468 moves the zero from 0000-03-01 to 1970-01-01.
  return static_cast<long>(era) * 146097 + doe - 719468;
}

// The inverse of daysFromCivil, with the same eras and years from March.
Date civilFromDays(long z) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters for the final day of an
  // era: 146096 - 100 + 4 - 1 = 145999, which still gives year 399 and not 400.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long d = doy - (153 * mp + 2) / 5 + 1;
  // Months 10 and 11 counted from March are January and February, which belong to the next civil
  // year; y adds that year back.
  const long m = mp < 10 ? mp + 3 : mp - 9;
  const long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return Date{static_cast<std::int16_t>(y), static_cast<std::int8_t>(m),
              static_cast<std::int8_t>(d)};
}

// Every character is checked first because from_chars alone would accept a minus sign and stop
// quietly at the first character that is no digit.
bool digits(std::string_view s, int& out) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return std::from_chars(s.data(), s.data() + s.size(), out).ec == std::errc{};
}

}  // namespace

bool RealDay(int year, int month, int day) {
  // The month must be in range before it indexes kDays below.
  if (year < 1000 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = month == 2 && leap ? 29 : kDays[month - 1];
  return day <= last;
}

std::optional<Date> ParseDate(std::string_view text) {
  text = unicode::TrimSpace(text);
  // The length is tested first, so the fixed positions exist; "2021-3-1" fails here for its eight
  // characters.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int y = 0;
  int m = 0;
  int d = 0;
  if (!digits(text.substr(0, 4), y) || !digits(text.substr(5, 2), m) ||
      !digits(text.substr(8, 2), d) || !RealDay(y, m, d))
    return std::nullopt;
  return Date{static_cast<std::int16_t>(y), static_cast<std::int8_t>(m),
              static_cast<std::int8_t>(d)};
}

std::string FormatDate(Date d) {
  if (!d.Known()) return {};
  return fmt::format("{:04}-{:02}-{:02}", d.Year, d.Month, d.Day);
}

Date Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from 0, hence the additions below.
  localtime_r(&now, &local);
  return Date{static_cast<std::int16_t>(local.tm_year + 1900),
              static_cast<std::int8_t>(local.tm_mon + 1), static_cast<std::int8_t>(local.tm_mday)};
}

int DaysBetween(Date d, Date e) {
  return static_cast<int>(daysFromCivil(e.Year, e.Month, e.Day) -
                          daysFromCivil(d.Year, d.Month, d.Day));
}

Date AddDays(Date d, int n) {
  return civilFromDays(daysFromCivil(d.Year, d.Month, d.Day) + n);
}

std::string FormatReadings(const std::vector<Reading>& readings) {
  std::string out;
  for (const Reading& r : readings) {
    // Each reading adds at least "/", so out is empty only before the first one.
    if (!out.empty()) out += "; ";
    out += FormatDate(r.Started);
    out += '/';
    out += FormatDate(r.Finished);
  }
  return out;
}

Result<std::vector<Reading>> ParseReadings(std::string_view text) {
  std::vector<Reading> out;
  const auto badDate = [](std::string_view piece) {
    return Fail(
        fmt::format("\"{}\" is no date: readings are START/END with dates as YYYY-MM-DD "
                    "(either may be empty), joined by \"; \"",
                    piece));
  };
  for (;;) {
    const std::size_t semicolon = text.find(';');
    // Without a semicolon left, substr takes the whole rest, which is the last piece.
    const std::string_view piece = unicode::TrimSpace(text.substr(0, semicolon));
    if (!piece.empty()) {
      Reading r;
      const std::size_t slash = piece.find('/');
      const std::string_view start =
          slash == std::string_view::npos ? std::string_view{} : piece.substr(0, slash);
      // The cut is at the first slash, so a second one stays in the end part and ParseDate refuses
      // it.
      const std::string_view end =
          slash == std::string_view::npos ? piece : piece.substr(slash + 1);
      if (!unicode::TrimSpace(start).empty()) {
        const auto d = ParseDate(start);
        if (!d) return badDate(unicode::TrimSpace(start));
        r.Started = *d;
      }
      if (!unicode::TrimSpace(end).empty()) {
        const auto d = ParseDate(end);
        if (!d) return badDate(unicode::TrimSpace(end));
        r.Finished = *d;
      }
      // An unknown date is all zeros and would sort before any real day, so only two known days
      // are compared. Equal days pass.
      if (r.Started.Known() && r.Finished.Known() && r.Finished < r.Started)
        return Fail(fmt::format("the reading {} ends before it starts", piece));
      out.push_back(r);
    }
    if (semicolon == std::string_view::npos) break;
    text.remove_prefix(semicolon + 1);
  }
  return out;
}

std::string DisplayReadings(const std::vector<Reading>& readings) {
  std::string out;
  for (const Reading& r : readings) {
    if (!out.empty()) out += "; ";
    if (!r.Started.Known() && !r.Finished.Known()) {
      out += "undated";
      continue;
    }
    if (r.Started.Known()) out += FormatDate(r.Started) + " ";
    out += "–";
    if (r.Finished.Known()) out += " " + FormatDate(r.Finished);
  }
  return out;
}

}  // namespace tomekit::media
