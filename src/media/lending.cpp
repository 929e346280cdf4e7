#include "media/lending.h"

#include <fmt/format.h>

#include <charconv>

#include "media/date.h"
#include "media/loans.h"
#include "unicode/space.h"

namespace tomekit::media {

namespace {

// Short enough for the book box's bottom edge at 80 columns, where the row's refusal shows.
Status refused() {
  return Fail(fmt::format("Loan: due is {}", kDueDayForms));
}

// A name as a loan keeps it: trimmed, a tab or a line break a blank.
std::string borrowerOf(std::string_view text) {
  std::string name(unicode::TrimSpace(text));
  for (char& c : name) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return name;
}

}  // namespace

Result<Date> ParseDueDay(std::string_view text, Date today) {
  const std::string_view t = unicode::TrimSpace(text);
  if (t.empty()) return Date{};
  if (t.size() >= 3 && t.front() == '+' && (t.back() == 'd' || t.back() == 'w')) {
    const std::string_view digits = t.substr(1, t.size() - 2);
    int n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // At most some years ahead: a day the store's DATE column holds.
    if (ec == std::errc{} && end == digits.data() + digits.size() && digits.front() != '-' &&
        n <= 99999 && today.Known()) {
      return AddDays(today, t.back() == 'w' ? n * 7 : n);
    }
  } else if (const auto d = ParseDate(t)) {
    return *d;
  }
  return std::unexpected(refused().error());
}

int OverdueDays(const Loan& l, Date today) {
  if (!l.Open() || !l.Due.Known() || !today.Known()) return 0;
  return std::max(0, DaysBetween(l.Due, today));
}

std::string DisplayLoans(const std::vector<Loan>& loans, Date today) {
  std::string out = DisplayLoans(loans);
  if (loans.empty()) return out;
  if (const int late = OverdueDays(loans.back(), today); late > 0)
    out += fmt::format(", overdue by {} day{}", late, late == 1 ? "" : "s");
  return out;
}

std::string LoanEditText(const std::vector<Loan>& loans) {
  if (loans.empty() || !loans.back().Open()) return {};
  const Loan& l = loans.back();
  return l.Due.Known() ? fmt::format("{}, due {}", l.Borrower, FormatDate(l.Due)) : l.Borrower;
}

Status SetLoanEditText(std::vector<Loan>& loans, std::string_view text, Date today) {
  constexpr std::string_view kDue = ", due";
  const std::size_t at = text.find(kDue);
  const std::string name = borrowerOf(text.substr(0, at));
  Date due;
  if (at != std::string_view::npos) {
    const auto d = ParseDueDay(text.substr(at + kDue.size()), today);
    if (!d) return std::unexpected(d.error());
    due = *d;
  }
  const bool out = !loans.empty() && loans.back().Open();
  if (name.empty()) {
    if (!out && unicode::TrimSpace(text).empty()) return {};
    return Fail("Loan: a name first, as in \"Anna, due +2w\"");
  }
  if (out) {
    loans.back().Borrower = name;
    loans.back().Due = due;
  } else {
    // A new loan; without a due day typed, due as l lends it.
    loans.push_back(
        {name, today, at == std::string_view::npos ? AddDays(today, kLoanDays) : due, {}});
  }
  return {};
}

}  // namespace tomekit::media
