/*
 * Compares both writers' output with whole expected strings, built from the same hand-set figures,
 * so a change in spacing, order or punctuation fails. A last test takes figures with only the day
 * set and looks for the parts that stand in for missing data.
 */
#include "cli/stats_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace tomekit::cli {
namespace {

// Figures set by hand, every list with something in it but the tags.
stats::Figures Figures() {
  // The totals agree with each other: the five statuses add up to 1234, as do owned and wished.
  stats::Figures f;
  f.today = media::Date{2026, 3, 1};
  f.books = 1234;
  f.owned = 1230;
  f.wished = 4;
  f.statuses = {1000, 100, 4, 120, 10};
  f.rated = 2;
  // The sum of two ratings in quarter stars, 4.5 and 4.25: 35 / 2 / 4 = 4.375, shown as 4.38.
  f.ratingQuarters = 18 + 17;
  f.pagesReadThisYear = 2500;
  f.loansOut = 3;
  f.overdue = 1;
  f.readPerYear = {{2025, 3}, {2026, 1}};
  // Both rated books are put under 4.5 stars, the ninth half.
  f.ratings[8] = 2;
  // The first name holds a comma and quotes, which JSON must escape and text must not. The second
  // is 6 bytes but 4 columns wide, so padding by bytes would misplace its count.
  f.authors = {{"Le Guin, \"Ursula\"", 3}, {"漢字", 1}};
  f.publishers = {{"Ace", 2}};
  f.years = {{"1969", 2}};
  return f;
}

// The totals' column is set by "pages read in 2026", 18 wide, so their values start after 20
// columns. Each chart has a column of its own, and the empty tags show "none" under their heading.
TEST(StatsOutputTest, TextHasTheTotalsThenEachChart) {
  EXPECT_EQ(StatsText(Figures()),
            "books               1,234\n"
            "owned               1,230\n"
            "wished for          4\n"
            "no status           1,000\n"
            "to read             100\n"
            "currently reading   4\n"
            "read                120\n"
            "did not finish      10\n"
            "average rating      4.38 (2 rated)\n"
            "pages read in 2026  2,500\n"
            "loans out           3\n"
            "overdue             1\n"
            "\n"
            "books read per year\n"
            "2025  3\n"
            "2026  1\n"
            "\n"
            "ratings in stars\n"
            "0.5  0\n"
            "1    0\n"
            "1.5  0\n"
            "2    0\n"
            "2.5  0\n"
            "3    0\n"
            "3.5  0\n"
            "4    0\n"
            "4.5  2\n"
            "5    0\n"
            "\n"
            "authors with the most books\n"
            "Le Guin, \"Ursula\"  3\n"
            "漢字               1\n"
            "\n"
            "tags\n"
            "none\n"
            "\n"
            "publishers\n"
            "Ace  2\n"
            "\n"
            "years of publication\n"
            "1969  2\n");
}

// Counts stand here without the thousands separator the text has, since 1,234 is not a JSON
// number. The empty tags stay as [], so a reader finds the same members whatever the collection
// holds.
TEST(StatsOutputTest, JSONHasEveryFigureOnOneLine) {
  EXPECT_EQ(StatsJSON(Figures()),
            "{\"books\":1234,\"owned\":1230,\"wished\":4,\"status\":{\"none\":1000,\"to-read\":100,"
            "\"currently-reading\":4,\"read\":120,\"did-not-finish\":10},\"rated\":2,"
            "\"average_rating\":4.38,\"year\":2026,\"pages_read_this_year\":2500,"
            "\"loans_out\":3,\"overdue\":1,\"read_per_year\":[{\"year\":2025,\"books\":3},{"
            "\"year\":2026,\"books\":1}],"
            "\"ratings\":[{\"stars\":0.5,\"books\":0},{\"stars\":1,\"books\":0},"
            "{\"stars\":1.5,\"books\":0},{\"stars\":2,\"books\":0},{\"stars\":2.5,\"books\":0},"
            "{\"stars\":3,\"books\":0},{\"stars\":3.5,\"books\":0},{\"stars\":4,\"books\":0},"
            "{\"stars\":4.5,\"books\":2},{\"stars\":5,\"books\":0}],"
            "\"authors\":[{\"value\":\"Le Guin, \\\"Ursula\\\"\",\"books\":3},"
            "{\"value\":\"漢字\",\"books\":1}],\"tags\":[],"
            "\"publishers\":[{\"value\":\"Ace\",\"books\":2}],"
            "\"years\":[{\"value\":\"1969\",\"books\":2}]}\n");
}

// With 2026 as the current year, the message for no readings names the ten years 2017 to 2026. The
// ratings differ by form: the text replaces the whole chart with "none", while the JSON keeps its
// list and only the average becomes null.
TEST(StatsOutputTest, NothingRatedOrReadSaysSo) {
  stats::Figures f;
  f.today = media::Date{2026, 3, 1};
  const std::string json = StatsJSON(f);
  EXPECT_THAT(json, ::testing::HasSubstr("\"average_rating\":null"));
  EXPECT_THAT(json, ::testing::HasSubstr("\"read_per_year\":[]"));
  const std::string text = StatsText(f);
  EXPECT_THAT(text, ::testing::HasSubstr("average rating      none\n"));
  EXPECT_THAT(text,
              ::testing::HasSubstr("books read per year\nno reading ended in 2017 to 2026\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("ratings in stars\nnone\n"));
}

}  // namespace
}  // namespace tomekit::cli
