#include "unicode/space.h"

#include <gtest/gtest.h>

#include <string>

namespace tomekit::unicode {
namespace {

TEST(SpaceTest, IsSpace) {
  for (const char32_t c :
       {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000',
        U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    EXPECT_TRUE(IsSpace(c));
  }
  // Zero-width and control characters that some classifiers count as space.
  for (const char32_t c : {U'a', U'\0', U'\u001F', U'\u200B', U'\u180E', U'\uFEFF', U'\u00AD'}) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    EXPECT_FALSE(IsSpace(c));
  }
  EXPECT_FALSE(IsSpace(0x110000));
}

TEST(SpaceTest, TrimSpace) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", ""},
      {"  \t\n", ""},
      {" a b ", "a b"},
      {"\u00A0\u3000Title\u2029", "Title"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},
      {" \xff ", "\xff"},            // a stray byte is text
      {"\xe3\x80 x", "\xe3\x80 x"},  // so is a cut-off sequence at the front
      {"x \xe3\x80", "x \xe3\x80"},  // and at the end
      {"é ", "é"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.in);
    EXPECT_EQ(TrimSpace(tc.in), tc.want);
  }
}

}  // namespace
}  // namespace tomekit::unicode
