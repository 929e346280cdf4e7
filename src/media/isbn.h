#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tomekit::media {

// ISBNs as other programs write them, made comparable and checked. Pure functions: the import and
// the duplicate check use the same rules.

// The value without a spreadsheet formula's ="…" and without enclosing brackets […], with hyphens
// and white space dropped and x upper-cased. Everything else is kept, so that an id that is no
// ISBN stays no ISBN.
[[nodiscard]] std::string CleanISBN(std::string_view value);

enum class ISBNShape {
  None,    // neither of the two below
  ISBN10,  // nine digits and a digit or X
  ISBN13,  // thirteen digits
};
// The shape of a cleaned value, whatever its check digit.
[[nodiscard]] ISBNShape ShapeOfISBN(std::string_view cleaned) noexcept;

// Whether a cleaned value of its shape has the right check digit. One digit repeated passes the
// arithmetic but is a placeholder, not an ISBN: false.
[[nodiscard]] bool ValidISBN10(std::string_view cleaned) noexcept;
[[nodiscard]] bool ValidISBN13(std::string_view cleaned) noexcept;
// The check digit a cleaned value of either shape should end with (its last character, when it is
// right); none for a value of neither shape.
[[nodiscard]] std::optional<char> ISBNCheckDigit(std::string_view cleaned) noexcept;
// True for one digit written over and over ("0000000000").
[[nodiscard]] bool OneDigitRepeated(std::string_view cleaned) noexcept;

// The ISBN-13 of an ISBN-10 (978, its first nine digits, a new check digit). The ISBN-10's own
// check digit is not looked at.
[[nodiscard]] std::string ISBN10To13(std::string_view isbn10);
// The ISBN-10 of a 978 ISBN-13; none for a 979 one (or anything else).
[[nodiscard]] std::optional<std::string> ISBN13To10(std::string_view isbn13);

}  // namespace tomekit::media
