#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "media/book.h"

namespace tomekit::media {

// How long a book goes out for when nothing else is said.
inline constexpr int kLoanDays = 28;

// A due day as typed: "YYYY-MM-DD", "+Nd" (N days from today) or "+Nw" (N weeks); blanks around
// it allowed. Empty (or blanks) is no due day: an unknown Date.
[[nodiscard]] Result<Date> ParseDueDay(std::string_view text, Date today);
// What ParseDueDay says when it refuses a text.
inline constexpr std::string_view kDueDayForms = "YYYY-MM-DD, +Nd, +Nw or nothing";

// The days by which a loan is overdue on day today: 0 when it is in, has no due day or is not
// yet due.
[[nodiscard]] int OverdueDays(const Loan& l, Date today);

// The details' Loan row on a day: DisplayLoans, and ", overdue by 3 days" ("by 1 day") when the
// open loan is.
[[nodiscard]] std::string DisplayLoans(const std::vector<Loan>& loans, Date today);

// The Loan row's edit text: the open loan as "Anna, due 2026-12-29" ("Anna" without a due day);
// "" when the book is in.
[[nodiscard]] std::string LoanEditText(const std::vector<Loan>& loans);
// Reads the edit text back into the loans: the name before the first ", due " (or all of it), the
// due day after it as ParseDueDay reads it. On a book that is out, the open loan takes the new name
// and due day; on one that is in, a name lends it today. Empty text on a book that is in changes
// nothing; a loan needs a name.
[[nodiscard]] Status SetLoanEditText(std::vector<Loan>& loans, std::string_view text, Date today);

}  // namespace tomekit::media
