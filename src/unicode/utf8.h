#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tomekit::unicode {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// Decodes the UTF-8 sequence at text[i] (i < text.size()) and advances i past it. A byte that
// does not start a well-formed, shortest-form sequence gives U+FFFD and advances by one byte only,
// so every byte of a text belongs to exactly one character.
char32_t DecodeNext(std::string_view text, std::size_t& i) noexcept;

// Writes c as UTF-8 into out, which has room for 4 bytes; the bytes written. A value that is no
// character (a surrogate, or above U+10FFFF) is written as U+FFFD. The one encoder of the program.
std::size_t EncodeNext(char32_t c, char* out) noexcept;
// The same, appended to out.
void AppendUTF8(std::string& out, char32_t c);

// The characters DecodeNext finds in text.
[[nodiscard]] std::size_t CountCharacters(std::string_view text) noexcept;

}  // namespace tomekit::unicode
