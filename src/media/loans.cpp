/*
 * Turns a book's loans into tab-separated text and back, and into a phrase for display. The last
 * element of the vector stands for the present: OpenLoan and DisplayLoans look at it alone, while
 * FormatLoans and ParseLoans go through every loan in order.
 */
#include "media/loans.h"

#include <fmt/format.h>

#include "media/date.h"

namespace tomekit::media {

const Loan* OpenLoan(const Book& b) {
  return !b.Loans.empty() && b.Loans.back().Open() ? &b.Loans.back() : nullptr;
}

std::string FormatLoans(const std::vector<Loan>& loans) {
  std::string out;
  for (const Loan& l : loans) {
    // Each line holds at least its three tabs, so out is empty only before the first loan.
    if (!out.empty()) out += '\n';
    out += fmt::format("{}\t{}\t{}\t{}", l.Borrower, FormatDate(l.Lent), FormatDate(l.Due),
                       FormatDate(l.Returned));
  }
  return out;
}

Result<std::vector<Loan>> ParseLoans(std::string_view text) {
  std::vector<Loan> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    std::string_view parts[4];
    for (std::size_t i = 0; i < 4; ++i) {
      const std::size_t tab = line.find('\t');
      // Fields 0 to 2 must end at a tab and field 3 must not. "Anna\t2026-12-01" fails at i = 1,
      // and an empty line at i = 0.
      if ((tab == std::string_view::npos) != (i == 3)) return Fail("a loan is four fields");
      parts[i] = line.substr(0, tab);
      line = tab == std::string_view::npos ? std::string_view{} : line.substr(tab + 1);
    }
    Loan l{std::string(parts[0]), {}, {}, {}};
    Date* days[] = {&l.Lent, &l.Due, &l.Returned};
    for (std::size_t i = 0; i < 3; ++i) {
      // An empty day keeps the default Date.
      if (parts[i + 1].empty()) continue;
      const auto d = ParseDate(parts[i + 1]);
      if (!d) return Fail(fmt::format("\"{}\" is no date", parts[i + 1]));
      *days[i] = *d;
    }
    out.push_back(std::move(l));
  }
  return out;
}

std::string DisplayLoans(const std::vector<Loan>& loans) {
  if (loans.empty()) return {};
  const Loan& l = loans.back();
  if (l.Open()) {
    std::string out = l.Borrower;
    if (l.Lent.Known()) out += ", since " + FormatDate(l.Lent);
    if (l.Due.Known()) out += ", due " + FormatDate(l.Due);
    return out;
  }
  return fmt::format("last lent to {}, {} – {}", l.Borrower, FormatDate(l.Lent),
                     FormatDate(l.Returned));
}

}  // namespace tomekit::media
