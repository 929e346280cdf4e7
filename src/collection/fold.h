#pragma once

#include <string>
#include <string_view>

namespace tomekit::collection {

// The form texts are compared in when a reader types or sorts them: compatibility decomposition
// (NFKD), case folding and the marks stripped, so that "Émile" and "emile", "Straße" and
// "STRASSE", a title stored decomposed and the same title typed composed all fold alike. The
// letters that have no accent to strip fold as a reader types them without the keys for them:
// ø as o, æ as ae, œ as oe, ß as ss, ł as l, đ and ð as d, þ as th, ı as i (and their capitals).
// A byte that is not UTF-8 folds as U+FFFD.
void AppendFolded(std::string_view text, std::string& out);
[[nodiscard]] std::string Folded(std::string_view text);

// True when every byte is below 0x80: such a text folds to itself in lower case.
[[nodiscard]] bool IsASCII(std::string_view text) noexcept;

[[nodiscard]] constexpr char LowerASCII(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

}  // namespace tomekit::collection
