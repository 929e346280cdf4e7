/*
 * Covers which texts count as a day, arithmetic over month, year and leap day borders, and
 * readings written out and read back.
 */
#include "media/date.h"

#include <gtest/gtest.h>

namespace tomekit::media {
namespace {

TEST(Dates, ParseOnlyRealDays) {
  const struct {
    std::string_view text;
    std::optional<Date> date;
  } cases[] = {
      {"2021-03-01", Date{2021, 3, 1}},
      {" 2024-02-29 ", Date{2024, 2, 29}},
      {"2023-02-29", std::nullopt},
      {"1900-02-29", std::nullopt},
      {"2000-02-29", Date{2000, 2, 29}},
      {"2021-13-01", std::nullopt},
      {"2021-00-10", std::nullopt},
      {"2021-04-31", std::nullopt},
      {"0999-01-01", std::nullopt},
      {"2021-3-1", std::nullopt},
      {"2021/03/01", std::nullopt},
      {"+021-03-01", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseDate(c.text), c.date);
    if (c.date) {
      // The expected text is cut from the input itself: ten characters from the first that is no
      // blank.
      EXPECT_EQ(FormatDate(*c.date), c.text.substr(c.text.find_first_not_of(' '), 10));
    }
  }
}

TEST(Dates, DayArithmetic) {
  EXPECT_EQ(DaysBetween(Date{2026, 12, 1}, Date{2026, 12, 29}), 28);
  // Two days back, not one, because 29 February 2024 lies between.
  EXPECT_EQ(DaysBetween(Date{2024, 3, 1}, Date{2024, 2, 28}), -2);
  // Eleven days reach 31 December, and the other three end on 3 January.
  EXPECT_EQ(AddDays(Date{2026, 12, 20}, 14), (Date{2027, 1, 3}));
  EXPECT_EQ(AddDays(Date{2024, 2, 28}, 1), (Date{2024, 2, 29}));
  EXPECT_EQ(AddDays(Date{2024, 3, 1}, -1), (Date{2024, 2, 29}));
  EXPECT_TRUE(Today().Known());
}

TEST(Dates, ReadingsTextBothWays) {
  // The four readings cover both days known, only the end, only the start, and neither.
  const std::vector<Reading> r{{Date{2021, 3, 1}, Date{2021, 3, 15}},
                               {Date{}, Date{2023, 1, 20}},
                               {Date{2024, 5, 2}, Date{}},
                               {}};
  EXPECT_EQ(FormatReadings(r), "2021-03-01/2021-03-15; /2023-01-20; 2024-05-02/; /");
  EXPECT_EQ(ParseReadings(FormatReadings(r)), r);
  EXPECT_EQ(DisplayReadings(r), "2021-03-01 – 2021-03-15; – 2023-01-20; 2024-05-02 –; undated");
  // A lone date ended a reading; empty pieces are none; the same day twice is one day's reading.
  EXPECT_EQ(
      ParseReadings(" 2023-01-20 ;; 2020-01-01/2020-01-01 "),
      (std::vector<Reading>{{Date{}, Date{2023, 1, 20}}, {Date{2020, 1, 1}, Date{2020, 1, 1}}}));
  EXPECT_EQ(ParseReadings(""), std::vector<Reading>{});
  EXPECT_FALSE(ParseReadings("2021-03-15/2021-03-01"));
  EXPECT_FALSE(ParseReadings("yesterday/"));
  // The end part is "2021-03-02/2021-03-03", 21 characters long and so no date.
  EXPECT_FALSE(ParseReadings("2021-03-01/2021-03-02/2021-03-03"));
}

}  // namespace
}  // namespace tomekit::media
