#include "unicode/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tomekit::unicode {
namespace {

TEST(UTF8Test, EveryByteBelongsToOneCharacter) {
  struct Case {
    std::string text;
    std::size_t characters;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"pä漢😀", 4},
      {"\xa3\xb0\xa7", 3},      // Latin-1 bytes: one each
      {"a\xe6\xbc", 3},         // a sequence cut short: its bytes one each
      {"\xc0\xaf", 2},          // overlong
      {"\xed\xa0\x80", 3},      // a surrogate
      {"\xf4\x90\x80\x80", 4},  // above U+10FFFF
      {"\xef\xbf\xbd", 1},      // U+FFFD itself
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.text);
    EXPECT_EQ(CountCharacters(tc.text), tc.characters);
  }
}

TEST(UTF8Test, DecodeNextGivesTheReplacementForABadByteAndMovesOne) {
  const std::string text =
      "\xe6\xbc"
      "x";
  std::size_t i = 0;
  EXPECT_EQ(DecodeNext(text, i), kReplacementCharacter);
  EXPECT_EQ(i, 1U);
  EXPECT_EQ(DecodeNext(text, i), kReplacementCharacter);
  EXPECT_EQ(DecodeNext(text, i), U'x');
  EXPECT_EQ(i, text.size());
}

TEST(UTF8Test, EncodeNextWritesEachLengthAndReplacesWhatIsNoCharacter) {
  const struct {
    char32_t c;
    std::string bytes;
  } cases[] = {
      {U'a', "a"},
      {0x7F, "\x7f"},
      {0x80, "\xc2\x80"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xFFFF, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
      {0xD800, "\xef\xbf\xbd"},    // a surrogate
      {0x110000, "\xef\xbf\xbd"},  // above U+10FFFF
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(tc.c));
    std::string out = "x";
    AppendUTF8(out, tc.c);
    EXPECT_EQ(out, "x" + tc.bytes);
    // What was written decodes to the character (or the replacement) again.
    std::size_t i = 1;
    EXPECT_EQ(DecodeNext(out, i), tc.bytes == "\xef\xbf\xbd" ? kReplacementCharacter : tc.c);
    EXPECT_EQ(i, out.size());
  }
}

}  // namespace
}  // namespace tomekit::unicode
