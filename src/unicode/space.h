#pragma once

#include <string_view>

namespace tomekit::unicode {

// White space as Unicode defines it: tab, line feed, vertical tab, form feed, carriage return,
// space, U+0085, U+00A0 and the separators (categories Zs, Zl, Zp).
[[nodiscard]] bool IsSpace(char32_t c) noexcept;

// s without leading and trailing white space. Bytes that are not valid UTF-8 count as text.
[[nodiscard]] std::string_view TrimSpace(std::string_view s) noexcept;

}  // namespace tomekit::unicode
