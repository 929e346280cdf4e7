/*
 * Cleans ISBN texts, tells the two shapes apart by length and characters, computes check digits
 * and converts between the shapes. Values are expected to go through CleanISBN first, since the
 * shape test accepts no hyphen, blank or lower-case x. That test also guards the indexing in the
 * validators and in ISBN13To10, whereas ISBN10To13 relies on its caller for nine leading digits.
 */
#include "media/isbn.h"

#include <algorithm>

namespace tomekit::media {
namespace {

bool IsDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}
int Digit(char c) noexcept {
  return c - '0';
}

bool IsBlank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The size test keeps open and close from sharing a character: the two characters =" begin with
// the opening and end with the closing quote, yet are left as they are.
std::string_view Unwrap(std::string_view v, std::string_view open, std::string_view close) {
  if (v.size() >= open.size() + close.size() && v.starts_with(open) && v.ends_with(close)) {
    return v.substr(open.size(), v.size() - open.size() - close.size());
  }
  return v;
}

std::string_view TrimBlanks(std::string_view v) noexcept {
  while (!v.empty() && IsBlank(v.front())) v.remove_prefix(1);
  while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
  return v;
}

// For 978030640615 the weighted sum is 93, so the digit is 10 - 3 = 7. The outer % 10 turns the 10
// of a sum ending in 0 into 0.
char ISBN13Check(std::string_view twelve) noexcept {
  int sum = 0;
  for (std::size_t i = 0; i < 12; ++i) sum += Digit(twelve[i]) * (i % 2 == 0 ? 1 : 3);
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// Weights run from 10 down to 2. For 080442957 the sum is 199, which leaves 1 modulo 11, so the
// check is 10, written X.
char ISBN10Check(std::string_view nine) noexcept {
  int sum = 0;
  for (std::size_t i = 0; i < 9; ++i) sum += Digit(nine[i]) * static_cast<int>(10 - i);
  const int check = (11 - sum % 11) % 11;
  return check == 10 ? 'X' : static_cast<char>('0' + check);
}

}  // namespace

std::string CleanISBN(std::string_view value) {
  std::string_view v = TrimBlanks(value);
  // The formula goes before the brackets, so ="[0306406152]" loses both.
  v = TrimBlanks(Unwrap(v, "=\"", "\""));
  v = TrimBlanks(Unwrap(v, "[", "]"));
  std::string out;
  out.reserve(v.size());
  for (const char c : v) {
    if (c == '-' || IsBlank(c)) continue;
    out.push_back(c == 'x' ? 'X' : c);
  }
  return out;
}

ISBNShape ShapeOfISBN(std::string_view s) noexcept {
  if (s.size() == 13 && std::ranges::all_of(s, IsDigit)) return ISBNShape::ISBN13;
  if (s.size() == 10 && std::all_of(s.begin(), s.begin() + 9, IsDigit) &&
      (IsDigit(s[9]) || s[9] == 'X')) {
    return ISBNShape::ISBN10;
  }
  return ISBNShape::None;
}

bool OneDigitRepeated(std::string_view s) noexcept {
  return !s.empty() && std::ranges::all_of(s, [&](char c) { return c == s.front(); });
}

bool ValidISBN10(std::string_view s) noexcept {
  // The shape comes first, as the check reads nine digits and s[9].
  return ShapeOfISBN(s) == ISBNShape::ISBN10 && ISBN10Check(s) == s[9] && !OneDigitRepeated(s);
}

bool ValidISBN13(std::string_view s) noexcept {
  return ShapeOfISBN(s) == ISBNShape::ISBN13 && ISBN13Check(s) == s[12] && !OneDigitRepeated(s);
}

std::optional<char> ISBNCheckDigit(std::string_view s) noexcept {
  switch (ShapeOfISBN(s)) {
    case ISBNShape::ISBN10:
      return ISBN10Check(s);
    case ISBNShape::ISBN13:
      return ISBN13Check(s);
    case ISBNShape::None:
      break;
  }
  return std::nullopt;
}

std::string ISBN10To13(std::string_view isbn10) {
  std::string out = "978";
  out.append(isbn10.substr(0, 9));
  out.push_back(ISBN13Check(out));
  return out;
}

std::optional<std::string> ISBN13To10(std::string_view isbn13) {
  if (ShapeOfISBN(isbn13) != ISBNShape::ISBN13 || !isbn13.starts_with("978")) return std::nullopt;
  std::string out(isbn13.substr(3, 9));
  out.push_back(ISBN10Check(out));
  return out;
}

}  // namespace tomekit::media
