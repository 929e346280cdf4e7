#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "media/book.h"

namespace tomekit::media {

// The open loan of a book (the book is out), or nullptr.
[[nodiscard]] const Loan* OpenLoan(const Book& b);

// Loans as the collection keeps them, one a line, each "borrower<TAB>lent<TAB>due<TAB>returned"
// with its days as YYYY-MM-DD or empty; ParseLoans reads it back as it was.
[[nodiscard]] std::string FormatLoans(const std::vector<Loan>& loans);
[[nodiscard]] Result<std::vector<Loan>> ParseLoans(std::string_view text);

// As the details show the loans, without a day to count from: "Anna, since 2026-12-01, due
// 2026-12-29" while the book is out; "last lent to Anna, 2026-11-01 – 2026-11-20" when it is
// in; "" when it was never lent.
[[nodiscard]] std::string DisplayLoans(const std::vector<Loan>& loans);

// The columns the Loan field is in a table of books (its csv name first): the open loan's
// borrower, the day it went and the day it is due, all empty while the book is in.
inline constexpr std::array<std::string_view, 3> kLoanColumns{"lent-to", "lent-on", "due"};

}  // namespace tomekit::media
