/*
 * Checks the text layer with tables of cases: bytes to code points and back, code points to
 * terminal cells, and text to the glyphs that are drawn. The later tests also hold functions
 * against each other, so a change to how marks or emoji join must reach Glyphs, the width
 * functions and the glyph boundaries together. Stray bytes have two decodings, a lossy one to
 * U+FFFD and one that can be turned back into the same bytes. The tests share no state, so they
 * can run in any order.
 */
#include "term/text.h"

#include <gtest/gtest.h>

namespace tomekit::term {
namespace {

// One U+FFFD stands for each bad byte, not for each broken sequence: the cut "\xe6\xbc" gives two,
// and the overlong slash gives two rather than a '/'.
TEST(TextTest, DecodeUTF8ReplacesEveryByteOutsideAValidSequence) {
  struct Case {
    std::string name;
    std::string bytes;
    std::u32string want;
  };
  // Some literals are split because a hex escape takes in every hex digit after it, and 'a' is
  // one. The zero-byte case gives its length, as a plain literal would end at the zero on both
  // sides and compare only "a".
  const Case cases[] = {
      {"ascii", "abc", U"abc"},
      {"two, three and four bytes", "é漢😀", U"é漢😀"},
      {"empty", "", U""},
      {"a stray continuation byte", "a\x80z", U"a\uFFFDz"},
      {"bytes that start nothing", "\xff\xfe", U"\uFFFD\uFFFD"},
      {"a sequence cut by an ascii byte",
       "\xe6\xbc"
       "a",
       U"\uFFFD\uFFFDa"},
      {"a sequence cut by the end", "ok\xc3", U"ok\uFFFD"},
      {"overlong slash", "\xc0\xaf", U"\uFFFD\uFFFD"},
      {"overlong three bytes", "\xe0\x80\xaf", U"\uFFFD\uFFFD\uFFFD"},
      {"overlong four bytes", "\xf0\x80\x80\xaf", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"surrogate half", "\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"five-byte form", "\xf8\x88\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"largest and smallest of each length", "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xf4\x8f\xbf\xbf",
       U"\x7f\u0080\u07ff\u0800\U0010FFFF"},
      {"a zero byte is a character", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeUTF8(c.bytes), c.want);
  }
}

// The round trip works because valid UTF-8 never decodes to a surrogate, so an escape cannot be
// mistaken for text. A real U+FFFD in the input therefore stays distinct from a stray byte.
TEST(TextTest, EscapedDecodingKeepsEveryByte) {
  // A stray byte b decodes to the lone surrogate U+DC00 + b.
  auto e = [](unsigned char b) { return static_cast<char32_t>(0xDC00 + b); };
  struct Case {
    std::string name;
    std::string bytes;
    std::u32string want;
  };
  const Case cases[] = {
      {"valid text is plain code points", "é漢😀\uFFFD", U"é漢😀\uFFFD"},
      {"a stray byte", "a\x80z", {U'a', e(0x80), U'z'}},
      {"bytes that start nothing", "\xff\xfe", {e(0xFF), e(0xFE)}},
      {"a sequence cut short",
       "\xe6\xbc"
       "a\xc3",
       {e(0xE6), e(0xBC), U'a', e(0xC3)}},
      {"overlong and surrogate forms",
       "\xc0\xaf\xed\xa0\x80",
       {e(0xC0), e(0xAF), e(0xED), e(0xA0), e(0x80)}},
      {"empty", "", U""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeUTF8Escaped(c.bytes), c.want);
    // The bytes ED A0 80 would spell U+D800, which encodes as U+FFFD; they come back unchanged
    // only because each is escaped by itself.
    EXPECT_EQ(EncodeUTF8Escaped(DecodeUTF8Escaped(c.bytes)), c.bytes);
  }
  // What is not an escape is encoded as EncodeUTF8 does.
  EXPECT_EQ(EncodeUTF8Escaped(std::u32string{char32_t{0xD800}, char32_t{0xDC7F}, U'a'}),
            "\xef\xbf\xbd\xef\xbf\xbd"
            "a");
  // An escaped byte is drawn as U+FFFD in one cell.
  EXPECT_EQ(Printable(e(0xFF)), U'\uFFFD');
  EXPECT_EQ(DisplayWidthOfPrefix(std::u32string{e(0xFF), e(0x80), U'x'}, 3), 3);
}

TEST(TextTest, EncodeUTF8RoundTripsAndReplacesNonCharacters) {
  // Takes both sides of the length limits: U+0080 and U+07FF are the first and last of two bytes,
  // U+0800 the first of three.
  const std::u32string text = U"a\u0080\u07ff\u0800\uFFFD\U0001F600\U0010FFFF";
  EXPECT_EQ(DecodeUTF8(EncodeUTF8(text)), text);
  // Fixed bytes, since a round trip alone would also pass if both directions shared a mistake.
  EXPECT_EQ(EncodeUTF8(U"漢"), "\xe6\xbc\xa2");
  EXPECT_EQ(EncodeUTF8(std::u32string{char32_t{0xD800}, char32_t{0x110000}}),
            "\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(TextTest, CharWidthCountsTerminalCells) {
  struct Case {
    char32_t c;
    int want;
  };
  // Controls count one cell, not zero or a negative error value, because they are drawn as a
  // one-cell picture. Only the combining marks here take none.
  const Case cases[] = {
      {U'a', 1},      {U' ', 1},    {U'é', 1},    {U'─', 1},      {U'┌', 1},      {U'漢', 2},
      {U'字', 2},     {U'か', 2},   {U'한', 2},   {U'Ａ', 2},     {U'😀', 2},      {U'\u0301', 0},
      {U'\u0308', 0}, {U'\x1b', 1}, {U'\x7f', 1}, {U'\u241B', 1}, {U'\uFFFD', 1},
  };
  for (const Case& c : cases) {
    // Traced as a number, because C++20 does not let a char32_t be written to a narrow stream.
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(CharWidth(c.c), c.want);
  }
}

TEST(TextTest, PrintableTurnsControlsIntoPictures) {
  struct Case {
    char32_t c;
    char32_t want;
  };
  // A control below 0x20 maps to U+2400 plus its code, so 0x1B gives U+241B; 0x7F has its own
  // picture, U+2421. U+0080 to U+009F become U+FFFD, while the space and U+00A0, just past each
  // range, stay as they are.
  const Case cases[] = {
      {U'\0', U'\u2400'},     {U'\t', U'\u2409'},     {U'\n', U'\u240A'},   {U'\r', U'\u240D'},
      {U'\x1b', U'\u241B'},   {U'\x1f', U'\u241F'},   {U'\x7f', U'\u2421'}, {U'\u0080', U'\uFFFD'},
      {U'\u009b', U'\uFFFD'}, {U'\u009f', U'\uFFFD'}, {U' ', U' '},         {U'a', U'a'},
      {U'\u00a0', U'\u00a0'}, {U'漢', U'漢'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(Printable(c.c), c.want);
  }
}

TEST(TextTest, GlyphsJoinMarksAndShowControls) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<Glyph> want;
  };
  // A glyph keeps the width of its first code point whatever joins it: the narrow flag stays at 1
  // with a wide rainbow attached.
  const Case cases[] = {
      {"plain", "ab", {{U'a', U"", 1}, {U'b', U"", 1}}},
      {"combining accent joins the letter before",
       "e\u0301x",
       {{U'e', U"\u0301", 1}, {U'x', U"", 1}}},
      {"two marks on one letter", "a\u0301\u0323", {{U'a', U"\u0301\u0323", 1}}},
      {"a leading mark stands on a blank", "\u0301a", {{U' ', U"\u0301", 1}, {U'a', U"", 1}}},
      {"wide characters", "漢a", {{U'漢', U"", 2}, {U'a', U"", 1}}},
      {"an escape sequence is shown, not sent",
       "\x1b[31m",
       {{U'\u241B', U"", 1}, {U'[', U"", 1}, {U'3', U"", 1}, {U'1', U"", 1}, {U'm', U"", 1}}},
      {"tab and C1 control", "\t\xc2\x9b", {{U'\u2409', U"", 1}, {U'\uFFFD', U"", 1}}},
      {"invalid bytes",
       "\xff"
       "a",
       {{U'\uFFFD', U"", 1}, {U'a', U"", 1}}},
      {"empty", "", {}},
      // The clusters as a terminal joins them (checked against tmux end to end).
      {"an emoji family is one wide glyph",
       "\U0001F468\u200D\U0001F469\u200D\U0001F467!",
       {{U'\U0001F468', U"\u200D\U0001F469\u200D\U0001F467", 2}, {U'!', U"", 1}}},
      {"a narrow flag keeps its width with the rainbow joined",
       "\U0001F3F3\uFE0F\u200D\U0001F308",
       {{U'\U0001F3F3', U"\uFE0F\u200D\U0001F308", 1}}},
      {"after a joiner a narrow letter stands alone",
       "a\u200Db",
       {{U'a', U"\u200D", 1}, {U'b', U"", 1}}},
      {"a flag's regional indicators stand on a cell each",
       "\U0001F1EB\U0001F1F7",
       {{U'\U0001F1EB', U"", 1}, {U'\U0001F1F7', U"", 1}}},
      {"a skin tone is a wide glyph of its own",
       "\U0001F44D\U0001F3FD",
       {{U'\U0001F44D', U"", 2}, {U'\U0001F3FD', U"", 2}}},
      {"a letter with three marks", "e\u0301\u0302\u0303", {{U'e', U"\u0301\u0302\u0303", 1}}},
      {"Hangul jamo join their initial", "\u1100\u1161\u11A8", {{U'\u1100', U"\u1161\u11A8", 2}}},
      {"the heart stays narrow with its selector", "\u2764\uFE0F", {{U'\u2764', U"\uFE0F", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Glyph> got = Glyphs(c.text);
    // Must stop the test on a mismatch, as the loop below indexes want by the size of got.
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].ch, c.want[i].ch);
      EXPECT_EQ(got[i].combining, c.want[i].combining);
      EXPECT_EQ(got[i].width, c.want[i].width);
    }
  }
}

TEST(TextTest, DisplayWidthIsTheSumOfTheGlyphWidths) {
  const std::string texts[] = {
      "",     "abc",  "é",           "e\u0301", "\u0301",   "\u0301\u0301x",        "漢字",
      "a漢b", "😀 ok", "\x1b[31mred", "\t",      "\xff\xfe", "Dune — Frank Herbert",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::int64_t sum = 0;
    for (const Glyph& g : Glyphs(text)) sum += g.width;
    EXPECT_EQ(DisplayWidth(text), sum);
    const std::u32string points = DecodeUTF8(text);
    EXPECT_EQ(DisplayWidthOfPrefix(points, points.size()), sum);
    // A count past the end is taken as the whole text.
    EXPECT_EQ(DisplayWidthOfPrefix(points, points.size() + 5), sum);
  }
  EXPECT_EQ(DisplayWidth("漢字"), 4);
  EXPECT_EQ(DisplayWidth("e\u0301"), 1);
  EXPECT_EQ(DisplayWidth("\x1b[31m"), 5);
}

// An editor steps over whole glyphs: from any code point inside a glyph GlyphStart finds its
// first, and GlyphEnd from its first finds the one after its last.
TEST(TextTest, GlyphBoundaries) {
  const std::u32string text =
      U"a\U0001F468\u200D\U0001F469\u200D\U0001F467e\u0301\u0302\U0001F1EB\U0001F1F7\u0301x";
  // a | family (5) | e with 2 marks (3) | RI | RI with a mark (2) | x
  const std::vector<std::size_t> starts = {0, 1, 6, 9, 10, 12};
  std::vector<std::size_t> got;
  // Ends only if GlyphEnd moves past i each time.
  for (std::size_t i = 0; i < text.size(); i = GlyphEnd(text, i)) got.push_back(i);
  EXPECT_EQ(got, starts);
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    // The upper bound is included: at a boundary GlyphStart gives the glyph to the left, so 6,
    // where the 'e' starts, gives 1, the family's start. That is the step a cursor moving left
    // needs.
    for (std::size_t i = starts[k] + 1; i <= starts[k + 1]; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(GlyphStart(text, i), starts[k]);
    }
  }
  EXPECT_EQ(GlyphStart(text, text.size()), 12U);
  EXPECT_EQ(DisplayWidth(text), 1 + 2 + 1 + 1 + 1 + 1);
  // A text that starts with marks: they stand on one blank glyph.
  const std::u32string marks = U"\u0301\u0302a";
  // The blank is drawn but is not in the text, so this glyph spans two code points and one cell.
  EXPECT_EQ(GlyphEnd(marks, 0), 2U);
  EXPECT_EQ(GlyphStart(marks, 2), 0U);
  EXPECT_EQ(DisplayWidth(marks), 2);
}

TEST(TextTest, WordCharacters) {
  // The combining accent counts as part of a word, so a letter written with a separate mark does
  // not split one.
  for (const char32_t c : {U'a', U'Z', U'7', U'é', U'ß', U'漢', U'\u0301'}) {
    EXPECT_TRUE(IsWordCharacter(c)) << static_cast<std::uint32_t>(c);
  }
  for (const char32_t c : {U' ', U'/', U'.', U'-', U'_', U'\'', U'\U0001F600', char32_t{0xDC80}}) {
    EXPECT_FALSE(IsWordCharacter(c)) << static_cast<std::uint32_t>(c);
  }
}

TEST(TextTest, DisplayWidthOfPrefixCountsTheFirstCodePoints) {
  const std::u32string text = U"a漢e\u0301b";
  // One entry for each prefix length from 0 to 5. The wide character lifts 1 to 3, and the accent
  // adds nothing, so lengths 3 and 4 both give 4.
  const std::int64_t want[] = {0, 1, 3, 4, 4, 5};
  for (std::size_t n = 0; n < std::size(want); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(DisplayWidthOfPrefix(text, n), want[n]);
  }
  // The lone mark has width 0 but brings its blank, so a prefix is not simply the sum of
  // CharWidth.
  EXPECT_EQ(DisplayWidthOfPrefix(U"\u0301a", 1), 1);
}

}  // namespace
}  // namespace tomekit::term
