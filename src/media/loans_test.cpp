/*
 * Checks that loans survive the trip through their text form, and that the last loan decides what
 * is displayed and which one is open.
 */
#include "media/loans.h"

#include <gtest/gtest.h>

namespace tomekit::media {
namespace {

TEST(Loans, TextBothWaysAndAsShown) {
  const std::vector<Loan> past{{"Boris", Date{2025, 1, 5}, {}, Date{2025, 2, 1}}};
  std::vector<Loan> out = past;
  out.push_back({"Anna", Date{2026, 12, 1}, Date{2026, 12, 29}, {}});
  for (const auto& loans : {std::vector<Loan>{}, past, out}) {
    EXPECT_EQ(ParseLoans(FormatLoans(loans)), loans);
  }
  EXPECT_EQ(DisplayLoans(out), "Anna, since 2026-12-01, due 2026-12-29");
  EXPECT_EQ(DisplayLoans(past), "last lent to Boris, 2025-01-05 – 2025-02-01");
  EXPECT_EQ(DisplayLoans({}), "");
  Book b;
  b.Loans = out;
  ASSERT_NE(OpenLoan(b), nullptr);
  EXPECT_EQ(OpenLoan(b)->Borrower, "Anna");
  b.Loans = past;
  EXPECT_EQ(OpenLoan(b), nullptr);
  // Four fields with a month of 13, so the date is what fails; the line after has one tab of
  // three.
  EXPECT_FALSE(ParseLoans("Anna\t2026-13-01\t\t"));
  EXPECT_FALSE(ParseLoans("Anna\t2026-12-01"));
}

}  // namespace
}  // namespace tomekit::media
