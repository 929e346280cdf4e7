// The reading life's values as other programs write them.

#include "importer/values.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tomekit::importer {
namespace {

using media::Date;
using media::Reading;

TEST(HTMLToTextTest, BreaksEntitiesAndTags) {
  struct Case {
    std::string_view html;
    std::string_view text;
  };
  // In the calibre row, </p> ends the text with two line feeds. The source's own line break after
  // it then adds no blank, and the next <p> finds both feeds there and adds none. "<3" stays
  // because a tag's name must start with a letter, and &#xD800; and &#0; stay because a surrogate
  // and a control character are refused.
  const std::vector<Case> cases = {
      // Goodreads' reviews.
      {"Great<br/>book", "Great\nbook"},
      {"One.<br /><br />Two.", "One.\n\nTwo."},
      {"<b>Bold</b> and <i>italic</i>, <a href=\"x?a=1&b=2\">a link</a>",
       "Bold and italic, a link"},
      {"<br/><br/>After blank lines<br/>", "After blank lines"},
      // calibre's comments: paragraphs, the source's own line breaks as blanks.
      {"<div>\n<p>First\nparagraph.</p>\n<p>Second.</p></div>", "First paragraph.\n\nSecond."},
      {"<ul><li>one</li><li>two</li></ul>", "one\ntwo"},
      {"<P>Upper</P>case<BR>too", "Upper\n\ncase\ntoo"},
      {"a <!-- a comment <p> --> b", "a b"},
      // Entities, named and numeric.
      {"Tom &amp; Jerry &lt;3 &quot;q&quot; &#39;s&#39;", "Tom & Jerry <3 \"q\" 's'"},
      {"caf&eacute; &#233;t&#xE9; &#x1F4DA; &hellip;", "café été 📚 …"},
      {"a&nbsp;b", "a b"},
      // What is no tag or entity stays as it is, line breaks too where there is no tag.
      {"1 < 2 & 3 > 2", "1 < 2 & 3 > 2"},
      {"a <3 b", "a <3 b"},
      {"AT&T; &bogus; &#xD800; &#0; &#;", "AT&T; &bogus; &#xD800; &#0; &#;"},
      {"no tag\nhere &amp; there", "no tag\nhere & there"},
      {"an open <b", "an open <b"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(HTMLToText(c.html), c.text);
  }
}

// A cell of the reader's largest size that opens tags, comments and entities it never closes is
// read in one pass, as it is.
TEST(HTMLToTextTest, UnclosedMarkupOfAnySize) {
  // Each unit would cost time growing with the square of the length if every "<" or "&" were
  // searched to the end of the text. The search for a tag's end stops at the next "<", the first
  // comment without an end rules out later ones, and an entity is looked for in 11 characters
  // only.
  for (const std::string_view unit : {"<a b", "<!--", "&", "&#1"}) {
    SCOPED_TRACE(unit);
    std::string html;
    while (html.size() < (std::size_t{1} << 20)) html += unit;
    EXPECT_TRUE(HTMLToText(html) == html);  // not printed: a megabyte
  }
  // The closed comment is dropped, and the blank after it too, as it would start the text. The
  // second comment has no end and stays as written.
  EXPECT_EQ(HTMLToText("<!-- a --> <!-- b"), "<!-- b");
  // The "<" inside the attribute ends the search for the tag's end, so the opening tag stays as
  // text while </a> is still dropped.
  EXPECT_EQ(HTMLToText("<a title=\"1<2\">x</a>"), "<a title=\"1<2\">x");
}

TEST(LooseDateTest, TheProgramsForms) {
  struct Case {
    std::string_view text;
    std::optional<Date> date;
  };
  // Date{} means there is no date, std::nullopt that the text does not read. 2021-02-29 has the
  // right form but is no real day, 0999 lies below the lowest year taken, 1000, and "2021-03-15x"
  // fails because only a "T" or a blank may follow the ten characters.
  const std::vector<Case> cases = {
      {"2021/03/15", Date{2021, 3, 15}},                 // Goodreads
      {"2021-03-15", Date{2021, 3, 15}},                 // the others
      {" [2020-01-02] ", Date{2020, 1, 2}},              // LibraryThing
      {"2021-01-19T22:41:16+01:00", Date{2021, 1, 19}},  // calibre
      {"2021-03-15 10:22:01", Date{2021, 3, 15}},
      {"0101-01-01T00:00:00+00:00", Date{}},  // calibre's none
      {"", Date{}},
      {"  ", Date{}},
      {"2021-02-29", std::nullopt},
      {"2021-13-01", std::nullopt},
      {"0999-01-01", std::nullopt},
      {"2021/03-15", std::nullopt},
      {"15/03/2021", std::nullopt},
      {"2021-03-15x", std::nullopt},
      {"2021-3-5", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LooseDate(c.text), c.date);
  }
}

TEST(LooseRatingTest, QuarterStarsRoundedToTheNearest) {
  struct Case {
    std::string_view text;
    bool ten;
    std::optional<int> quarters;
  };
  // The value is multiplied by 4 and rounded, halves upward: 3.1 gives 12.4 and so 12, 3.13 gives
  // 12.52 and so 13, 0.125 gives 0.5 and so 1. On the scale of 10, 7 is halved to 3.5 and gives
  // 14, while 11 is still 5.5 after halving and is refused. An empty {} in the last column is
  // std::nullopt, unlike 0, which is no rating.
  const std::vector<Case> cases = {
      {"5", false, 20},     {"0", false, 0},    {"", false, 0},      {"4.25", false, 17},
      {"4,5", false, 18},   {" 3 ", false, 12}, {"3.0", false, 12},  {"3.1", false, 12},
      {"3.13", false, 13},  {"0.1", false, 0},  {"0.125", false, 1}, {"4.9", false, 20},
      {"6", false, {}},     {"-1", false, {}},  {"four", false, {}}, {".", false, {}},
      {"1.2.3", false, {}}, {"10", true, 20},   {"7", true, 14},     {"5", true, 20},
      {"4", true, 16},      {"11", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.ten ? " of 10" : ""));
    EXPECT_EQ(LooseRating(c.text, c.ten), c.quarters);
  }
}

// The limit is one of length: seven digits fit an int, so the conversion needs no overflow check,
// and "10000000" is refused for its eighth digit. A sign, a point or a word fails the test for
// digits.
TEST(LooseCountTest, WholeNumbersOnly) {
  EXPECT_EQ(LooseCount(" 320 "), 320);
  EXPECT_EQ(LooseCount(""), 0);
  EXPECT_EQ(LooseCount("0"), 0);
  EXPECT_EQ(LooseCount("9999999"), 9999999);
  EXPECT_EQ(LooseCount("10000000"), std::nullopt);
  EXPECT_EQ(LooseCount("-2"), std::nullopt);
  EXPECT_EQ(LooseCount("3.5"), std::nullopt);
  EXPECT_EQ(LooseCount("320 pages"), std::nullopt);
}

TEST(LooseReadingsTest, RangesOpenEndsAndLoneDays) {
  const Date a{2021, 3, 1};
  const Date b{2021, 3, 15};
  const Date c{2023, 1, 20};
  struct Case {
    std::string_view text;
    std::optional<std::vector<Reading>> readings;
  };
  // A reading is its start, then its end, so {{}, c} has only the end known. In
  // "2021-03-01-2021-03-15" a day takes exactly ten characters, which leaves the eleventh, "-", as
  // the dash of the range. Empty pieces are skipped, so " , " gives an empty list, whereas one
  // piece that does not read makes the whole text std::nullopt.
  const std::vector<Case> cases = {
      {"2021/03/01-2021/03/15", std::vector<Reading>{{a, b}}},
      {"2021-03-01-2021-03-15, 2023-01-20", std::vector<Reading>{{a, b}, {{}, c}}},
      {"2021/03/01 - 2021/03/15; -2023/01/20", std::vector<Reading>{{a, b}, {{}, c}}},
      {"2021/03/01 to 2021/03/15", std::vector<Reading>{{a, b}}},
      {"2021/03/01–2021/03/15", std::vector<Reading>{{a, b}}},
      {"2023/01/20-", std::vector<Reading>{{c, {}}}},
      {"", std::vector<Reading>{}},
      {" , ", std::vector<Reading>{}},
      {"2021/03/15-2021/03/01", std::nullopt},  // ends before it starts
      {"2021/03/01-soon", std::nullopt},
      {"2021/03/01 2021/03/15", std::nullopt},
      {"March", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LooseReadings(c.text), c.readings);
  }
}

}  // namespace
}  // namespace tomekit::importer
