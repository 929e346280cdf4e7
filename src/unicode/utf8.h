#pragma once

#include <cstddef>
#include <string_view>

namespace tomekit::unicode {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// Decodes the UTF-8 sequence at text[i] (i < text.size()) and advances i past it. A byte that
// does not start a well-formed, shortest-form sequence gives U+FFFD and advances by one byte only,
// so every byte of a text belongs to exactly one character.
char32_t DecodeNext(std::string_view text, std::size_t& i) noexcept;

// The characters DecodeNext finds in text.
[[nodiscard]] std::size_t CountCharacters(std::string_view text) noexcept;

}  // namespace tomekit::unicode
