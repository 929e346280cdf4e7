/*
 * Tests reading a due day, counting overdue days and editing the loan row, with today passed in,
 * so that no result depends on the clock. In the case tables nullopt stands for a refusal, and a
 * refused edit must also leave the loans as they were.
 */
#include "media/lending.h"

#include <gtest/gtest.h>

#include <optional>

namespace tomekit::media {
namespace {

constexpr Date kToday{2026, 12, 21};

TEST(DueDay, Forms) {
  struct Case {
    std::string_view text;
    std::optional<Date> want;  // nullopt: refused
  };
  // Blanks are accepted as an unknown Date, which is not a refusal. "+2" and "+w" are too short to
  // hold a sign, a digit and a unit, "+-2d" is stopped at its minus, and "+1000000d" exceeds the
  // limit of 99999.
  const Case cases[] = {
      {"+2w", Date{2027, 1, 4}},  // across the year's end
      {"+10d", Date{2026, 12, 31}},
      {"+0d", kToday},
      {" +1w ", Date{2026, 12, 28}},
      {"2026-12-29", Date{2026, 12, 29}},
      {"2024-02-29", Date{2024, 2, 29}},
      {"", Date{}},
      {"   ", Date{}},
      {"2026-02-29", std::nullopt},
      {"+2", std::nullopt},
      {"+w", std::nullopt},
      {"+-2d", std::nullopt},
      {"+2m", std::nullopt},
      {"2w", std::nullopt},
      {"+1000000d", std::nullopt},
      {"tomorrow", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = ParseDueDay(c.text, kToday);
    if (c.want) {
      EXPECT_EQ(got, *c.want) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_NE(got.error().Message().find(kDueDayForms), std::string::npos) << c.text;
    }
  }
}

TEST(DueDay, OverdueAsShown) {
  // The empty last date keeps the loan open. From the 18th to the 21st is 3 days, and the due day
  // itself counts 0.
  const std::vector<Loan> out{{"Anna", Date{2026, 12, 1}, Date{2026, 12, 18}, {}}};
  EXPECT_EQ(DisplayLoans(out, kToday), "Anna, since 2026-12-01, due 2026-12-18, overdue by 3 days");
  EXPECT_EQ(DisplayLoans(out, Date{2026, 12, 19}),
            "Anna, since 2026-12-01, due 2026-12-18, overdue by 1 day");
  EXPECT_EQ(DisplayLoans(out, Date{2026, 12, 18}), "Anna, since 2026-12-01, due 2026-12-18");
  const std::vector<Loan> noDue{{"Anna", Date{2026, 1, 1}, {}, {}}};
  EXPECT_EQ(OverdueDays(noDue[0], kToday), 0);
  // Returned after its due day, but a closed loan is never overdue.
  const std::vector<Loan> back{{"Anna", Date{2026, 11, 1}, Date{2026, 11, 5}, Date{2026, 11, 20}}};
  EXPECT_EQ(DisplayLoans(back, kToday), "last lent to Anna, 2026-11-01 – 2026-11-20");
}

TEST(LoanEdit, ChangesTheOpenLoanOrLends) {
  const Loan past{"Boris", Date{2025, 1, 5}, {}, Date{2025, 2, 1}};
  const Loan open{"Anna", Date{2026, 12, 1}, Date{2026, 12, 29}, {}};
  EXPECT_EQ(LoanEditText({past, open}), "Anna, due 2026-12-29");
  EXPECT_EQ(LoanEditText({past}), "");
  struct Case {
    std::vector<Loan> held;
    std::string_view text;
    std::optional<std::vector<Loan>> want;  // nullopt: refused, the loans as held
  };
  // Without a due day, an open loan loses the one it had and keeps its Lent day, while a new loan
  // gets 28 days: 21 December to 18 January.
  const Case cases[] = {
      {{past, open},
       "Anna Karenina, due +2w",
       {{past, {"Anna Karenina", open.Lent, {2027, 1, 4}, {}}}}},
      {{past, open}, "Anna, due ", {{past, {"Anna", open.Lent, {}, {}}}}},
      {{past, open}, "Anna", {{past, {"Anna", open.Lent, {}, {}}}}},
      {{past, open}, "Anna, due soon", std::nullopt},
      {{past, open}, "", std::nullopt},
      {{past}, "", {{past}}},
      {{past}, "Cleo", {{past, {"Cleo", kToday, {2027, 1, 18}, {}}}}},
      {{past}, "Cleo, due 2027-01-01", {{past, {"Cleo", kToday, {2027, 1, 1}, {}}}}},
      {{}, ", due +1w", std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<Loan> loans = c.held;
    const Status set = SetLoanEditText(loans, c.text, kToday);
    EXPECT_EQ(set.has_value(), c.want.has_value()) << c.text;
    EXPECT_EQ(loans, c.want.value_or(c.held)) << c.text;
  }
}

}  // namespace
}  // namespace tomekit::media
