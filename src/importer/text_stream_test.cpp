/*
 * Drives TextStream over small inputs and compares the text, the encoding and the validity it
 * reports with what a table expects. ChunkStream plays the file and limits how much each read
 * yields, and DecodeAll drains a TextStream laid over it into a Decoded. ExpectCases repeats that
 * for every pairing of four input and three output sizes, so that marks, multi-byte sequences and
 * surrogate pairs get split between calls, which the state TextStream carries from read to read
 * has to survive.
 */
#include "importer/text_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace tomekit::importer {
namespace {

// Hands out at most `chunk` bytes per read.
class ChunkStream : public ByteStream {
 public:
  // chunk must be above 0, or the first read would return 0 and pass for the end of the input.
  ChunkStream(std::string data, std::size_t chunk) : data_(std::move(data)), chunk_(chunk) {}
  Result<std::size_t> Read(std::span<char> buffer) override {
    // The last bound brings n to 0 once the data is used up, which is how the end is told. offset_
    // never passes data_.size(), so the subtraction cannot wrap.
    const std::size_t n = std::min({buffer.size(), chunk_, data_.size() - offset_});
    std::memcpy(buffer.data(), data_.data() + offset_, n);
    offset_ += n;
    return n;
  }

 private:
  std::string data_;
  std::size_t chunk_;
  std::size_t offset_ = 0;
};

struct Decoded {
  std::string text;
  Encoding encoding;
  bool invalid;
};

// The whole text, read `out` bytes at a time from an input handing out `in` bytes at a time.
Decoded DecodeAll(const std::string& data, std::size_t in, std::size_t out,
                  std::optional<Encoding> given = std::nullopt) {
  // Declared before text, which keeps a reference to it and so must be destroyed first.
  ChunkStream raw(data, in);
  TextStream text(raw, given);
  Decoded d;
  // out must not be 0: an empty buffer has no room for text, and the loop below takes a count of 0
  // for the end.
  std::vector<char> buf(out);
  for (;;) {
    const auto n = text.Read(buf);
    // A failed expectation does not leave the function, so the next line has to end the loop on an
    // error before *n is used.
    EXPECT_TRUE(n);
    if (!n || *n == 0) break;
    d.text.append(buf.data(), *n);
  }
  // Asked only after the loop: the encoding is known after the first Read, and a sequence cut
  // short shows only when the input ends.
  d.encoding = text.encoding();
  d.invalid = text.Invalid();
  return d;
}

struct Case {
  const char* name;
  std::string data;
  std::string text;  // when valid
  Encoding encoding;
  bool invalid;
};

void ExpectCases(const std::vector<Case>& cases, std::optional<Encoding> given = std::nullopt) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // At 1 byte a read, the mark EF BB BF arrives in three pieces. An output of 1 or 3 bytes
    // cannot hold a four-byte character, so a converted one has to be handed out over several
    // calls.
    for (const std::size_t in :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4096}}) {
      for (const std::size_t out : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
        SCOPED_TRACE("in " + std::to_string(in) + ", out " + std::to_string(out));
        const Decoded d = DecodeAll(c.data, in, out, given);
        EXPECT_EQ(d.invalid, c.invalid);
        if (!c.invalid) EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.encoding, c.encoding);
      }
    }
  }
}

TEST(TextStreamTest, UTF8CheckedOnTheWay) {
  const std::string ascii(100, 'a');
  // The rows sit on both sides of the limits: F4 8F BF BF is U+10FFFF, the last code point, and F4
  // 90 80 80 would be 0x110000. ED A0 80 would be the surrogate U+D800, and C0 AF spells "/" in
  // two bytes where one is enough. Invalid rows still expect UTF8, as reading again in another
  // encoding is left to the caller.
  ExpectCases({
      {"empty", "", "", Encoding::UTF8, false},
      {"ASCII", ascii, ascii, Encoding::UTF8, false},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "é€😀", Encoding::UTF8,
       false},
      {"the last code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", Encoding::UTF8, false},
      {"byte order mark dropped", "\xEF\xBB\xBFx", "x", Encoding::UTF8, false},
      {"only a byte order mark", "\xEF\xBB\xBF", "", Encoding::UTF8, false},
      {"a byte order mark later is text", "x\xEF\xBB\xBF", "x\xEF\xBB\xBF", Encoding::UTF8, false},
      {"Latin-1 byte", ascii + "\xE9" + ascii, "", Encoding::UTF8, true},
      {"lone continuation byte", "\x80", "", Encoding::UTF8, true},
      {"overlong two bytes", "\xC0\xAF", "", Encoding::UTF8, true},
      {"overlong three bytes", "\xE0\x80\xAF", "", Encoding::UTF8, true},
      {"overlong four bytes", "\xF0\x80\x80\xAF", "", Encoding::UTF8, true},
      {"surrogate", "\xED\xA0\x80", "", Encoding::UTF8, true},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "", Encoding::UTF8, true},
      {"F5", "\xF5\x80\x80\x80", "", Encoding::UTF8, true},
      {"cut short at the end", "ab\xE2\x82", "", Encoding::UTF8, true},
      {"cut short by ASCII", "\xE2\x82z", "", Encoding::UTF8, true},
  });
}

// Encodes by shifting, so the result does not depend on the machine's byte order: U+20AC gives AC
// 20 in little endian and 20 AC in big endian. Surrogates are written as they come, paired or not,
// which the rows with lone ones need.
std::string UTF16(std::u16string_view s, bool le, bool mark = true) {
  std::string out = mark ? (le ? "\xFF\xFE" : "\xFE\xFF") : "";
  for (const char16_t c : s) {
    const char hi = static_cast<char>(c >> 8);
    const char lo = static_cast<char>(c & 0xFF);
    // The braces build a string of exactly two characters, so the zero high byte of an ASCII
    // letter is kept.
    out += le ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

TEST(TextStreamTest, UTF16Converted) {
  using std::string_literals::operator""s;
  // The s suffix keeps the length of the literal; without it the text would end at the U+0000.
  // U+1F600 is stored as the pair D83D DE00.
  const std::u16string text = u"title\nCaf\u00E9 \u20AC \U0001F600 \u0000!"s;
  const std::string utf8 = std::string("title\nCafé € 😀 ") + '\0' + "!";
  // The lone high surrogate's literal is in two parts because a hex escape would take the
  // following "b" as one more digit.
  ExpectCases({
      {"little endian", UTF16(text, true), utf8, Encoding::UTF16LE, false},
      {"big endian", UTF16(text, false), utf8, Encoding::UTF16BE, false},
      {"only the mark", "\xFF\xFE", "", Encoding::UTF16LE, false},
      {"lone high surrogate",
       UTF16(u"a\xD83D"
             u"b",
             true),
       "a\uFFFDb", Encoding::UTF16LE, false},
      {"lone low surrogate", UTF16(u"a\xDE00", false), "a\uFFFD", Encoding::UTF16BE, false},
      {"high surrogate at the end", UTF16(u"a\xD83D", true), "a\uFFFD", Encoding::UTF16LE, false},
      {"odd last byte", UTF16(u"ab", true) + "c", "ab\uFFFD", Encoding::UTF16LE, false},
      // Bytes that are not UTF-8 pass as UTF-16.
      {"no UTF-8 check", UTF16(u"\u00FF\u00E9", false), "ÿé", Encoding::UTF16BE, false},
  });
}

TEST(TextStreamTest, Windows1252Converted) {
  std::string all;
  // An int counter, as a char could not reach the bound 0x100.
  for (int b = 0x20; b < 0x100; ++b) all += static_cast<char>(b);
  const Decoded d = DecodeAll(all, 7, 5, Encoding::Windows1252);
  EXPECT_FALSE(d.invalid);
  EXPECT_EQ(d.encoding, Encoding::Windows1252);
  std::string want;
  for (char c = 0x20; c < 0x7F; ++c) want += c;
  // Bytes 81, 8D, 8F, 90 and 9D have no printable character here and are expected as the control
  // character of the same number: 81 becomes U+0081, in UTF-8 C2 81.
  want += "\x7F€\xC2\x81‚ƒ„…†‡ˆ‰Š‹Œ\xC2\x8DŽ\xC2\x8F\xC2\x90‘’“”•–—˜™š›œ\xC2\x9DžŸ";
  want += "\xC2\xA0¡¢£¤¥¦§¨©ª«¬\xC2\xAD®¯°±²³´µ¶·¸¹º»¼½¾¿";
  want += "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞßàáâãäåæçèéêëìíîïðñòóôõö÷øùúûüýþÿ";
  EXPECT_EQ(d.text, want);

  // The given encoding wins over what the bytes look like: C3 A9 would be "é" in UTF-8 but has to
  // give two characters.
  ExpectCases({{"a UTF-8 byte order mark is still dropped", "\xEF\xBB\xBF\xE9", "é",
                Encoding::Windows1252, false},
               {"UTF-8 is converted too", "\xC3\xA9", "Ã©", Encoding::Windows1252, false}},
              Encoding::Windows1252);
}

}  // namespace
}  // namespace tomekit::importer
