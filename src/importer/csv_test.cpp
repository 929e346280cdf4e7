/*
 * Exercises the CSV reader and the book import built on it by feeding them in-memory text and
 * comparing records, books and exact error messages. Most reader cases go through a table of
 * inputs, a stream that cuts its data into small reads, and a helper that drains the reader until
 * end or error, so one expected result must hold however the bytes arrive. Later tests turn whole
 * files into books, checking header matching, flag values, partial results before a failure, and
 * that knowing the stream's size changes nothing. Streams are consumed by reading, so each pass
 * over an input builds a new stream and reader.
 */
#include "importer/csv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tomekit::importer {
namespace {

using ::testing::ElementsAre;
using Records = std::vector<std::vector<std::string>>;

// Hands out the data at most `chunk` bytes per read, so that every position can be a buffer
// boundary; fails with `failure` once the data is used up, when that is set.
class ChunkStream : public ByteStream {
 public:
  ChunkStream(std::string data, std::size_t chunk, std::string failure = "")
      : data_(std::move(data)), chunk_(chunk), failure_(std::move(failure)) {}

  // A return of 0 stands for the end of the data. With `failure_` set, the call after the last
  // byte fails instead, and so does each later one, because `offset_` no longer moves.
  Result<std::size_t> Read(std::span<char> buffer) override {
    // Bytes still left are handed out before the failure is reported, so a reader sees all the
    // data first and can deliver the records that were complete.
    if (offset_ == data_.size() && !failure_.empty()) return Fail(failure_);
    // The smallest of three limits: the caller's room, the chunk size and what is left. With 5
    // bytes and a chunk of 2, the reads give 2, 2, 1 and then 0.
    const std::size_t n = std::min({buffer.size(), chunk_, data_.size() - offset_});
    std::memcpy(buffer.data(), data_.data() + offset_, n);
    offset_ += n;
    return n;
  }

 private:
  std::string data_;
  // Must be above zero: a chunk of 0 would make every read return 0, which looks like the end of
  // the input although data is left.
  std::size_t chunk_;
  std::string failure_;
  // Stays at or below `data_.size()`, since each read adds no more than what is left; the unsigned
  // subtraction in Read depends on that.
  std::size_t offset_ = 0;
};

// Both members can be filled at once: the records read before an error are kept beside its
// message.
struct ReadOutcome {
  Records records;
  std::string error;  // empty: the input ended cleanly
};

// Drains the reader through the three answers of Next: an error stops with its message, false is
// the clean end, and true means `record` holds the next record.
ReadOutcome ReadAll(ByteStream& in, char separator = ',') {
  ReadOutcome out;
  CSVReader reader(in, separator);
  std::vector<std::string> record;
  for (;;) {
    const auto more = reader.Next(record);
    if (!more) {
      out.error = more.error().Message();
      return out;
    }
    // `more` has to be tested for an error before this line, because only a successful result
    // holds a bool to look at.
    if (!*more) return out;
    // A copy is stored because the same `record` is passed to the next call and filled again.
    out.records.push_back(record);
  }
}

// Every case is read whole and then in chunks of 1, 2, 3 and 7 bytes, so
// that CR LF pairs, doubled quotes and closing quotes also fall across buffer boundaries; with
// the separator chosen from the first line too, when that choice is the one given.
void ExpectRead(const std::string& input, const Records& records, const std::string& error,
                char separator = ',') {
  // The first size, 1 MiB, is far above the reader's 4096-byte buffer, so there the reader's own
  // room or the input's length limits a read, not the chunk.
  for (const std::size_t chunk :
       {std::size_t{1} << 20, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    ChunkStream in(input, chunk);
    const ReadOutcome got = ReadAll(in, separator);
    // These are EXPECT checks, so a mismatch in the records still lets the error be compared and
    // the remaining chunk sizes run.
    EXPECT_EQ(got.records, records);
    EXPECT_EQ(got.error, error);
  }
}

// One row of a table: `records` are those delivered before `error`, and an empty `error` demands a
// clean end. The message is compared whole, position included.
struct ReaderCase {
  const char* name;
  std::string input;
  Records records;
  std::string error;
};

// The fixed tail of a parse error; the cases put the line and column in front of it.
const std::string kBare = "bare \" in non-quoted-field";
const std::string kQuote = "extraneous or missing \" in quoted-field";

// Columns count bytes from 1, not characters. In `€,a"b` the euro sign takes columns 1 to 3, the
// comma 4 and the `a` 5, so the bare quote is at column 6. A position starts with "record on line
// N;" when the record began on an earlier line than the error, as with a quoted field that holds a
// line break.
TEST(CSVReaderTest, RecordsAndErrors) {
  const std::vector<ReaderCase> cases = {
      // Records.
      {"plain", "a,b,c\nd,e,f\n", {{"a", "b", "c"}, {"d", "e", "f"}}, ""},
      {"no final line break", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}, ""},
      {"nothing", "", {}, ""},
      {"only empty lines", "\n\r\n\n", {}, ""},
      {"only a CR", "\r", {}, ""},
      {"CR LF", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, ""},
      {"lone CR stays in the field", "a\rb,c\n", {{"a\rb", "c"}}, ""},
      {"lone CR ends no line", "a,b\rc,d\r", {{"a", "b\rc", "d"}}, ""},
      {"CR at the end is dropped", "a,b\r", {{"a", "b"}}, ""},
      {"only the last CR is dropped", "\r\r", {{"\r"}}, ""},
      {"record starting with a CR", "\rx\n", {{"\rx"}}, ""},
      {"empty lines skipped", "\n\r\na,b\n\n\nc,d\n\n", {{"a", "b"}, {"c", "d"}}, ""},
      {"a line of blanks is a record", "a\n  \n", {{"a"}, {"  "}}, ""},
      {"nothing trimmed", "a, b ,\tc", {{"a", " b ", "\tc"}}, ""},
      {"empty fields", ",\n,", {{"", ""}, {"", ""}}, ""},
      {"quoted separator, line break, quote",
       "\"a,b\",\"c\nd\",\"e\"\"f\"\n",
       {{"a,b", "c\nd", "e\"f"}},
       ""},
      {"empty quoted field", "\"\",x\n\"\"\"\",y", {{"", "x"}, {"\"", "y"}}, ""},
      {"CR LF inside quotes reads as LF", "\"a\r\nb\"\r\n", {{"a\nb"}}, ""},
      {"lone CR inside quotes kept", "\"a\rb\"", {{"a\rb"}}, ""},
      {"empty line inside quotes kept", "\"a\n\nb\"\nc", {{"a\n\nb"}, {"c"}}, ""},
      {"closing quote then CR LF", "\"a\"\r\nb", {{"a"}, {"b"}}, ""},
      {"closing quote then CR at the end", "\"a\"\r", {{"a"}}, ""},
      {"quote inside quotes only as a pair", "\"say \"\"hi\"\"\"", {{"say \"hi\""}}, ""},
      {"UTF-8 passes through", "€,😀\n", {{"€", "😀"}}, ""},
      {"BOM stays in the first field", "\xEF\xBB\xBFtitle,x\n", {{"\xEF\xBB\xBFtitle", "x"}}, ""},

      // Field counts: the line on which the failing record starts.
      {"too few fields", "a,b\nc\n", {{"a", "b"}}, "record on line 2: wrong number of fields"},
      {"too many fields after blank lines",
       "a,b\n\n\nc,d,e\n",
       {{"a", "b"}},
       "record on line 4: wrong number of fields"},
      {"multi-line record with too many fields",
       "a,b\nc,d\n\"x\ny\",z,w\n",
       {{"a", "b"}, {"c", "d"}},
       "record on line 3: wrong number of fields"},

      // Bare quotes: the column of the quote.
      {"bare quote", "a,b\"c\n", {}, "parse error on line 1, column 4: " + kBare},
      {"blank before an opening quote",
       "a, \"b\"\n",
       {},
       "parse error on line 1, column 4: " + kBare},
      {"BOM before a quote",
       "\xEF\xBB\xBF\"a\"\n",
       {},
       "parse error on line 1, column 4: " + kBare},
      {"bare quote after blank lines",
       "h\n\nab\"\n",
       {{"h"}},
       "parse error on line 3, column 3: " + kBare},
      {"3-byte character before a bare quote",
       "€,a\"b\n",
       {},
       "parse error on line 1, column 6: " + kBare},
      {"4-byte character before a bare quote",
       "😀x\"\n",
       {},
       "parse error on line 1, column 6: " + kBare},
      {"bare quote after CR LF lines",
       "a\r\nb\r\nc\"\r\n",
       {{"a"}, {"b"}},
       "parse error on line 3, column 2: " + kBare},
      {"bare quote on a later line of the record",
       "h1,h2\n\"a\nb\",c\"d\n",
       {{"h1", "h2"}},
       "record on line 2; parse error on line 3, column 5: " + kBare},

      // A stray quote after a closing one: the column of that closing quote.
      {"text after the closing quote",
       "a,\"b\"x\n",
       {},
       "parse error on line 1, column 5: " + kQuote},
      {"blank after the closing quote",
       "\"a\" ,b\n",
       {},
       "parse error on line 1, column 3: " + kQuote},
      {"CR then text after the closing quote",
       "\"a\"\rb",
       {},
       "parse error on line 1, column 3: " + kQuote},
      {"3-byte character inside quotes before a stray quote",
       "x\n\"€\"y\n",
       {{"x"}},
       "parse error on line 2, column 5: " + kQuote},
      {"4-byte character inside quotes before a stray quote",
       "x\n\"😀\"y\n",
       {{"x"}},
       "parse error on line 2, column 6: " + kQuote},
      {"stray quote on a later line of the record",
       "h1,h2\n\"a\nb\"x,c\n",
       {{"h1", "h2"}},
       "record on line 2; parse error on line 3, column 2: " + kQuote},

      // A quote left open at the end: just past the last byte of the last line that has any.
      {"open at the end", "a,\"b", {}, "parse error on line 1, column 5: " + kQuote},
      {"open at the end after LF", "a,\"b\n", {}, "parse error on line 1, column 6: " + kQuote},
      {"open at the end after CR LF",
       "a,\"b\r\n",
       {},
       "parse error on line 1, column 6: " + kQuote},
      {"open at the end after a dropped CR",
       "\"a\n\r",
       {},
       "parse error on line 1, column 4: " + kQuote},
      {"open over two lines",
       "\"a\nbc",
       {},
       "record on line 1; parse error on line 2, column 3: " + kQuote},
      {"open over an empty line",
       "h\n\"a\n\n",
       {{"h"}},
       "record on line 2; parse error on line 3, column 2: " + kQuote},
      {"open after a 4-byte character", "\"😀", {}, "parse error on line 1, column 6: " + kQuote},
  };
  for (const ReaderCase& c : cases) {
    // Names the case in a failure message, since every row of the table shares the same checking
    // lines.
    SCOPED_TRACE(c.name);
    ExpectRead(c.input, c.records, c.error);
  }
}

// The scan for a run's end looks bytes up eight at a time: a stop at each place of a run, outside
// quotes and inside, for each kind of stop.
TEST(CSVReaderTest, StopAtEveryPlaceOfARun) {
  // Lengths 0 to 19 put the stop at each offset within the first and the second group of eight
  // bytes and at the first four of a third. Length 0 is the empty run, where the stop is the very
  // first byte.
  for (std::size_t at = 0; at < 20; ++at) {
    SCOPED_TRACE("run of " + std::to_string(at));
    const std::string run(at, 'x');
    // The parts are views, so strings and literals can be mixed in one list; they are copied into
    // `s` during the call, and nothing returned refers back to them.
    const auto cat = [](std::initializer_list<std::string_view> parts) {
      std::string s;
      for (const std::string_view p : parts) s += p;
      return s;
    };
    // Three records of two fields each. Outside quotes the runs end at a separator, a CR LF and a
    // plain dot; inside quotes at a doubled quote, an LF, a lone CR and the closing quote. With a
    // run of `xx`, the second record is `"xx""z",xx`, read as `xx"z` and `xx`. The last field
    // begins with a lone CR, which must stay as data.
    const std::string input = cat({run, ",y\n\"", run, "\"\"z\",", run, "\r\n\"", run, "\n", run,
                                   "\r", run, "\",\r", run, ".\n"});
    ExpectRead(input,
               {{run, "y"},
                {cat({run, "\"z"}), run},
                {cat({run, "\n", run, "\r", run}), cat({"\r", run, "."})}},
               "");
  }
}

// Inputs laid out so that the interesting bytes sit exactly at the 4096-byte buffer boundary.
TEST(CSVReaderTest, BufferBoundaries) {
  // Taken from the reader itself, so the inputs below move with the buffer if its size changes.
  const std::size_t kBuf = CSVReader::kBufferSize;
  struct Case {
    const char* name;
    std::string input;
    Records records;
    std::string error;
  };
  // In the quoted cases `pad.substr(1)` gives up one byte to the opening quote, which keeps the
  // following byte at the same last place.
  const std::string pad(kBuf - 1, 'x');            // puts the next byte at the buffer's last place
  const std::string longField(3 * kBuf + 5, 'y');  // spans four buffers
  // Each split case puts the first byte of a pair at offset 4095 and the second at 4096. The bare
  // quote follows 4095 + 1 bytes, hence column `kBuf + 1`; the open quote is reported past one
  // quote and the whole long field, hence its size plus 2.
  const std::vector<Case> cases = {
      {"long unquoted field", "a," + longField + "\nb,c\n", {{"a", longField}, {"b", "c"}}, ""},
      {"long quoted field", "\"" + longField + "\",z", {{longField, "z"}}, ""},
      {"CR LF split", pad + "\r\nb\n", {{pad}, {"b"}}, ""},
      {"doubled quote split", "\"" + pad.substr(1) + "\"\"\"", {{pad.substr(1) + "\""}}, ""},
      {"closing quote then separator split",
       "\"" + pad.substr(1) + "\",b",
       {{pad.substr(1), "b"}},
       ""},
      {"CR LF inside quotes split", "\"" + pad.substr(1) + "\r\n\"", {{pad.substr(1) + "\n"}}, ""},
      {"bare quote after the boundary",
       pad + "x\"\n",
       {},
       "parse error on line 1, column " + std::to_string(kBuf + 1) + ": " + kBare},
      {"open quote at the end of a long line",
       "\"" + longField,
       {},
       "parse error on line 1, column " + std::to_string(longField.size() + 2) + ": " + kQuote},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRead(c.input, c.records, c.error);
  }
}

// Tabs as the separator: the same rules, commas are data.
TEST(CSVReaderTest, TabSeparated) {
  const std::vector<ReaderCase> cases = {
      {"plain", "a\tb,c\nd\t\"e\tf\"\n", {{"a", "b,c"}, {"d", "e\tf"}}, ""},
      {"empty fields", "\t\n\t", {{"", ""}, {"", ""}}, ""},
      {"bare quote", "a\tb\"c\n", {}, "parse error on line 1, column 4: " + kBare},
      {"stray quote", "\"a\"x\tb\n", {}, "parse error on line 1, column 3: " + kQuote},
      {"field count", "a\tb\nc\n", {{"a", "b"}}, "record on line 2: wrong number of fields"},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected records are compared in full, so `b,c` coming out as two fields would fail
    // here.
    ExpectRead(c.input, c.records, c.error, '\t');
  }
}

// The order of preference is comma, then tab, then semicolon, with comma again when none is there.
// A comma wins wherever it stands in the line: `a;b,c` gives a comma. The line that counts is the
// first non-empty one, so a comma further down changes nothing.
TEST(CSVReaderTest, SeparatorFromTheFirstLine) {
  struct Case {
    const char* name;
    std::string input;
    char separator;
  };
  const std::vector<Case> cases = {
      {"commas", "a,b\tc\n1,2\n", ','},
      {"tabs and no comma", "a\tb\tc\n1\t2,5\t3\n", '\t'},
      {"tabs and a comma", "a\tb,c\n", ','},
      {"neither", "title\nx\n", ','},
      {"after empty lines", "\r\n\n a\tb\n", '\t'},
      {"no line break", "a\tb", '\t'},
      {"a comma on the second line only", "a\tb\n1,2\t3\n", '\t'},
      {"semicolons and no comma", "Titel;Autor\nDune;Frank Herbert\n", ';'},
      {"semicolons and a comma", "a;b,c\n", ','},
      {"semicolons and a tab", "a;b\tc\n", '\t'},
      {"semicolons after empty lines, CR LF", "\r\n\r\na;b\r\n1;2\r\n", ';'},
      {"nothing", "", ','},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{1}, std::size_t{3}}) {
      ChunkStream in(c.input, chunk);
      // `kCommaOrTab` asks the reader to choose for itself; despite the name, a semicolon can be
      // chosen too.
      CSVReader reader(in, CSVReader::kCommaOrTab);
      std::vector<std::string> record;
      std::size_t n = 0;
      while (reader.Next(record).value_or(false)) ++n;
      // Asked after the reading, as the choice depends on input that the reader has to fetch
      // first. It must come out the same for every chunk size.
      EXPECT_EQ(reader.Separator(), c.separator) << "chunk " << chunk;
      // The records read with the separator given are those read with it chosen.
      ChunkStream again(c.input, chunk);
      // Both loops stop at the first error as well as at the end, so the counts also agree for an
      // input that fails partway.
      EXPECT_EQ(ReadAll(again, c.separator).records.size(), n);
    }
  }
  // A first line longer than the buffer: its first 4 KiB decide.
  const std::string longLine = std::string(CSVReader::kBufferSize, 'x') + ",y\tz\n";
  // The tab is at offset 1, within the first 4096 bytes, and the comma at offset 4098, beyond
  // them. The tab is therefore chosen although the line holds a comma.
  StringStream in("a\t" + longLine);
  CSVReader reader(in, CSVReader::kCommaOrTab);
  std::vector<std::string> record;
  ASSERT_TRUE(reader.Next(record).value());
  EXPECT_EQ(reader.Separator(), '\t');
  // Split at tabs the line gives `a`, the long text with its `,y`, and `z`. Split at the comma it
  // would give two fields.
  EXPECT_EQ(record.size(), 3U);
}

// Old Macintosh files: a CR alone ends each line, inside quotes too, read as an LF; with an LF
// anywhere in the first buffer, a CR is data as ever.
TEST(CSVReaderTest, CROnlyLineEnds) {
  struct Case {
    const char* name;
    std::string input;
    Records records;
    bool crLines;
  };
  // Where CRs end lines, two in a row make an empty line, which is skipped like any other. An
  // input with neither CR nor LF reports false.
  const std::vector<Case> cases = {
      {"CR only",
       "title,author\rDune,Frank Herbert\r\rEmma,\"Jane\rAusten\"\r",
       {{"title", "author"}, {"Dune", "Frank Herbert"}, {"Emma", "Jane\nAusten"}},
       true},
      {"semicolons and CR", "a;b\r1;2", {{"a", "b"}, {"1", "2"}}, true},
      {"CR LF", "a,b\r\n1,\"x\ry\"\r\n", {{"a", "b"}, {"1", "x\ry"}}, false},
      {"an LF after the CRs", "a,b\r1,2\n", {{"a", "b\r1", "2"}}, false},
      {"no line end", "a,b", {{"a", "b"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{1}, std::size_t{3}}) {
      ChunkStream in(c.input, chunk);
      CSVReader reader(in, CSVReader::kCommaOrTab);
      Records got;
      std::vector<std::string> record;
      while (reader.Next(record).value_or(false)) got.push_back(record);
      EXPECT_EQ(got, c.records) << "chunk " << chunk;
      EXPECT_EQ(reader.CRLineEnds(), c.crLines);
    }
  }
  // Past the first buffer, every CR is still a line end, and the lines are counted by them.
  std::string many = "title\r";
  // The text comes to 8896 bytes, more than two full buffers, so the CR rule has to be carried
  // over from the first buffer to the later ones.
  for (int i = 0; i < 1000; ++i) many += "Book " + std::to_string(i) + "\r";
  StringStream in(many);
  CSVReader reader(in, CSVReader::kCommaOrTab);
  std::vector<std::string> record;
  std::size_t n = 0;
  while (reader.Next(record).value_or(false)) ++n;
  EXPECT_EQ(n, 1001U);
  // The last call of Next returned false, and this relies on it leaving `record` as the previous
  // call filled it.
  EXPECT_EQ(record, std::vector<std::string>{"Book 999"});
  EXPECT_EQ(reader.RecordLine(), 1001);
}

// A read error met while the first line is looked for comes after the records before it.
TEST(CSVReaderTest, ReadErrorWhileChoosingTheSeparator) {
  // The reads give `a` with the tab, then `b`, then the error. No line end was seen, so the
  // half-read line is not passed off as a record.
  ChunkStream in("a\tb", 2, "read /x: input/output error");
  CSVReader reader(in, CSVReader::kCommaOrTab);
  std::vector<std::string> record;
  const auto first = reader.Next(record);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().Message(), "read /x: input/output error");

  // All the data comes in one read and the error with the next. The finished first record must
  // still be delivered before the error is.
  ChunkStream late("a,b\nc", 100, "read /x: input/output error");
  CSVReader lateReader(late, CSVReader::kCommaOrTab);
  ASSERT_TRUE(lateReader.Next(record).value());
  EXPECT_EQ(record, (std::vector<std::string>{"a", "b"}));
  // At a clean end the trailing `c` would be looked at as a record; here the stream failed, so its
  // message is returned and `c` is dropped.
  const auto second = lateReader.Next(record);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(), "read /x: input/output error");
}

// The bounds on one record. The inputs are just over them (16 and 64 MiB), so the test holds a
// few of those in memory at once.
TEST(CSVReaderTest, MemoryBounds) {
  struct Case {
    const char* name;
    std::string input;
    std::string error;
    std::size_t records;  // read before the error
  };
  const std::string field(kMaxField, 'f');
  std::string wideRecord = "h\n";
  // Four fields of exactly 16 MiB make 64 MiB with no single field over its limit; the `x` added
  // after them is the byte that takes the record over.
  for (int i = 0; i < 4; ++i) wideRecord += field + ",";
  wideRecord += "x\n";
  std::string manyFields = "h\n";
  // 65536 separators make 65537 fields, one over the limit. They are all empty, so neither size
  // limit is involved.
  manyFields += std::string(kMaxFields, ',') + "\n";
  const std::vector<Case> cases = {
      {"a field of 16 MiB", "h\n" + field + "\n", "", 2},
      {"unquoted field over", "h\nx\n" + field + "f,x\n",
       "record on line 3: a field longer than 16 MiB", 2},
      {"quoted field over, on a later line", "h,i\n\"\n" + field + "\",x\n",
       "record on line 2: a field longer than 16 MiB", 1},
      {"doubled quotes count once", "h\n\"" + std::string(kMaxField - 2, 'q') + "\"\"\"\n", "", 2},
      {"last field over, no line break", "h\n" + field + "f",
       "record on line 2: a field longer than 16 MiB", 1},
      {"record over 64 MiB", wideRecord, "record on line 2: longer than 64 MiB", 1},
      {"too many fields", manyFields, "record on line 2: more than 65536 fields", 1},
      {"header over", field + "f\n", "record on line 1: a field longer than 16 MiB", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringStream in(c.input);
    CSVReader reader(in);
    Record record;
    std::size_t n = 0;
    std::string error;
    // Records are counted here and not collected through ReadAll, which would keep a second copy
    // of each 16 MiB field.
    for (;;) {
      const auto more = reader.Next(record);
      if (!more) {
        error = more.error().Message();
        break;
      }
      if (!*more) break;
      ++n;
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(n, c.records);
  }
}

TEST(CSVReaderTest, ReadErrorIsTheStreamsOwn) {
  // The reads give the whole first line, then `c,`, then the error. The cut-off line would have
  // the right two fields, yet it must not appear among the records, and the message carries no
  // line or column in front.
  ChunkStream in("a,b\nc,", 4, "read /x: input/output error");
  const ReadOutcome got = ReadAll(in);
  EXPECT_EQ(got.records, (Records{{"a", "b"}}));
  EXPECT_EQ(got.error, "read /x: input/output error");
}

// After a parse error the reader does not go on to the next line: the second call repeats the same
// message although a valid `d` follows.
TEST(CSVReaderTest, ErrorsAreSticky) {
  StringStream in("a\n\"b\"c\nd\n");
  CSVReader reader(in);
  std::vector<std::string> record;
  ASSERT_TRUE(reader.Next(record).value());
  // The first record sets the number of fields that the later ones are held to.
  EXPECT_EQ(reader.FieldsPerRecord(), 1U);
  for (int i = 0; i < 2; ++i) {
    const auto more = reader.Next(record);
    ASSERT_FALSE(more);
    EXPECT_EQ(more.error().Message(), "parse error on line 2, column 3: " + kQuote);
  }
  // After a failure this is the line of the record that failed.
  EXPECT_EQ(reader.RecordLine(), 2);
}

// --- CSVToBooks ---

const std::string kAllColumns =
    "title,author,authorlast,isbn-10,isbn-13,format,genre,publisher,series,volume,year,signed,"
    "description,notes,coverurl\n";

// The author cell is split at the semicolon and each name trimmed, so ` A One ; B Two` gives two
// names without blanks. `authorlast` fills SortAuthor, and the header has no `childrens` column,
// so that flag must remain false.
TEST(CSVToBooksTest, EveryColumnToItsField) {
  StringStream in(kAllColumns +
                  "T,\" A One ; B Two\",One,0123456789,9780123456789,Hardcover,SF,Pub,Ser,3,1999,"
                  "yes,\"Long, with \"\"quotes\"\"\nand lines\",N,http://c/x.jpg\n");
  const auto books = CSVToBooks(in);
  ASSERT_TRUE(books) << books.error().Message();
  ASSERT_EQ(books->size(), 1U);
  media::Book want;
  want.Title = "T";
  want.Authors = {"A One", "B Two"};
  want.SortAuthor = "One";
  want.ISBN10 = "0123456789";
  want.ISBN13 = "9780123456789";
  want.Format = "Hardcover";
  want.Genre = "SF";
  want.Publisher = "Pub";
  want.Series = "Ser";
  want.Volume = "3";
  want.Year = "1999";
  want.Signed = true;
  want.Description = "Long, with \"quotes\"\nand lines";
  want.Notes = "N";
  want.CoverURL = "http://c/x.jpg";
  EXPECT_EQ((*books)[0], want);
  EXPECT_EQ((*books)[0].ID, 0);
  EXPECT_FALSE((*books)[0].Childrens);
}

// Names match after blanks around them are trimmed, Unicode ones included, and capitals are
// folded, even U+0130 to a plain `i`. U+200B, U+180E and control character 0x1F are not blanks, so
// a name with one of them attached matches no column. The byte order mark, which CSVReader leaves
// in the first field, is gone by the time names are matched.
TEST(CSVToBooksTest, HeaderNames) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> titles;
    std::vector<std::string> notes;
  };
  const std::vector<Case> cases = {
      {"capitals", "TITLE,Notes\nt,n\n", {"t"}, {"n"}},
      {"blanks around", " title\t,\r notes \nt,n\n", {"t"}, {"n"}},
      {"unicode blanks around", "\u00A0title\u3000,\u2028notes\u0085\nt,n\n", {"t"}, {"n"}},
      {"more unicode blanks",
       "\u1680\u2000title\u200A\u2007,\u202Fnotes\u205F\nt,n\n",
       {"t"},
       {"n"}},
      {"controls and format characters are no blanks",
       "\u200Bnotes,title,\x1Fnotes\u180E\nn,t,m\n",
       {"t"},
       {""}},
      {"unicode capitals", "T\u0130TLE\nt\n", {"t"}, {""}},
      {"blank inside matches nothing", "title,no tes\nt,n\n", {"t"}, {""}},
      {"last duplicate wins", "notes,title,notes\nfirst,t,second\n", {"t"}, {"second"}},
      {"unknown columns ignored", "x,title,\"y\"\"z\"\n\"a\nb\",t,\"\"\n", {"t"}, {""}},
      {"BOM dropped", "\xEF\xBB\xBFtitle,notes\nt,n\n", {"t"}, {"n"}},
      {"header only", "title,notes\r\n", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringStream in(c.input);
    const auto books = CSVToBooks(in);
    ASSERT_TRUE(books) << books.error().Message();
    std::vector<std::string> titles, notes;
    for (const media::Book& b : *books) {
      titles.push_back(b.Title);
      notes.push_back(b.Notes);
    }
    EXPECT_EQ(titles, c.titles);
    EXPECT_EQ(notes, c.notes);
  }
}

// A file with fewer columns (another program's export) fills what it names and nothing else.
TEST(CSVToBooksTest, MissingColumnsStayEmpty) {
  // The second row has `yes` in its first cell on purpose: if the absent `signed` column were
  // looked up as index 0, that book would come out as signed.
  StringStream in("title,author\nDune,Frank Herbert\nyes,x\n");
  const auto books = CSVToBooks(in);
  ASSERT_TRUE(books) << books.error().Message();
  ASSERT_EQ(books->size(), 2U);
  media::Book want;
  want.Title = "Dune";
  want.Authors = {"Frank Herbert"};
  EXPECT_EQ((*books)[0], want);
  EXPECT_EQ((*books)[1].Title, "yes");
  EXPECT_FALSE((*books)[1].Signed);
  EXPECT_EQ((*books)[1].ISBN10, "");
  EXPECT_EQ((*books)[1].Year, "");

  // No author: the one empty name that the store reads an empty text back as.
  StringStream none("title\nt\n");
  const auto noAuthors = CSVToBooks(none);
  ASSERT_TRUE(noAuthors);
  EXPECT_EQ((*noAuthors)[0].Authors, std::vector<std::string>{""});
}

// Trimming applies to header names and author names, not to these cells. Year and volume are plain
// text as well, so `MCMXC` is kept and not refused as a number.
TEST(CSVToBooksTest, CellsKeptByteForByte) {
  StringStream in("title,year,volume\n  Leading blanks ,MCMXC, two\n");
  const auto books = CSVToBooks(in);
  ASSERT_TRUE(books);
  EXPECT_EQ((*books)[0].Title, "  Leading blanks ");
  EXPECT_EQ((*books)[0].Year, "MCMXC");
  EXPECT_EQ((*books)[0].Volume, " two");
}

// tomekit's own flags: yes, true, 1 and y in any case, no, false, 0, n and nothing; any other
// value is false and told with its line.
TEST(CSVToBooksTest, FlagsReadAsYesOrNo) {
  // The first of each pair is raw CSV text, so the entry with quotes also shows that blanks inside
  // a quoted cell are ignored for a flag.
  const std::vector<std::pair<std::string, bool>> yes = {
      {"yes", true}, {"Yes", true},    {"YES", true},  {"y", true},    {"Y", true},
      {"1", true},   {"true", true},   {"TRUE", true}, {" yes", true}, {"\"yes \"", true},
      {"no", false}, {"No", false},    {"n", false},   {"0", false},   {"false", false},
      {"", false},   {"FALSE", false}, {" ", false},
  };
  for (const auto& [cell, want] : yes) {
    SCOPED_TRACE(cell);
    std::string file = "signed,title,childrens\n";
    // The same cell fills both flag columns, one at the start of the row and one at the end, so
    // the two must be read alike.
    file.append(cell).append(",t,").append(cell).append("\n");
    StringStream in(file);
    ReadResult out;
    ASSERT_TRUE(ReadBooks(in, out));
    ASSERT_EQ(out.books.size(), 1U);
    EXPECT_EQ(out.books[0].Signed, want);
    EXPECT_EQ(out.books[0].Childrens, want);
    // An empty or blank cell counts as a plain no and must not be listed here.
    EXPECT_TRUE(out.notUnderstood.empty());
    EXPECT_TRUE(ValueNotes(out).empty());
  }

  StringStream in(
      "title,signed,childrens\nA,yes,\nB,x,\nC,,oui\nD,yes please,\nE,2,\nF,-,\nG,si,\nH,ja,\n"
      "I,nein,\n");
  ReadResult out;
  ASSERT_TRUE(ReadBooks(in, out));
  ASSERT_EQ(out.books.size(), 9U);
  EXPECT_TRUE(out.books[0].Signed);
  for (std::size_t i = 1; i < out.books.size(); ++i) EXPECT_FALSE(out.books[i].Signed) << i;
  ASSERT_EQ(out.notUnderstood.size(), 2U);
  EXPECT_EQ(out.notUnderstood[0].column, "signed");
  EXPECT_EQ(out.notUnderstood[0].count, 7U);
  // The count covers all seven, but the list keeps the first five lines; the text below derives
  // its "2 more" from 7 - 5.
  EXPECT_THAT(out.notUnderstood[0].lines, ElementsAre(3, 5, 6, 7, 8));
  EXPECT_THAT(ValueNotes(out),
              ElementsAre("7 values of signed not understood, lines 3, 5, 6, 7, 8 and 2 more",
                          "1 value of childrens not understood, line 4"));

  StringStream two("title,signed\nA,no\nB,x\nC,yes\nD,?\n");
  // `out` still holds the previous result, and the single note expected next shows that the call
  // replaces it and does not add to it.
  ASSERT_TRUE(ReadBooks(two, out));
  EXPECT_THAT(ValueNotes(out), ElementsAre("2 values of signed not understood, lines 3 and 5"));
}

// Books read before the failure stay in the caller's vector, while a bad header leaves none. A
// parse error in the header is wrapped in a message about the columns; one in a later row is
// passed on unchanged, with lines counted through multi-line cells.
TEST(CSVToBooksTest, Failures) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> titles;  // of the books kept before the failure
    std::string error;
  };
  const std::vector<Case> cases = {
      {"empty file", "", {}, "the file is empty"},
      {"a byte order mark alone", "\xEF\xBB\xBF", {}, "the file is empty"},
      {"only blank lines", "\n\r\n\n", {}, "the file holds nothing but blank lines"},
      {"bad header",
       "ti\"tle\na\n",
       {},
       "no column of this file is one that tomekit reads: its first line is no row of column "
       "names (parse error on line 1, column 3: " +
           kBare + ")"},
      {"field too many on the third line",
       "title,year\nA,1\nB,2,3\nC,4\n",
       {"A"},
       "record on line 3: wrong number of fields"},
      {"rows after a multi-line cell name their own line",
       "title,notes\nA,\"x\ny\"\nB,\"z\" \n",
       {"A"},
       "parse error on line 4, column 5: " + kQuote},
      {"blank after the separators",
       "title, notes\nA, \"n\"\n",
       {},
       "parse error on line 2, column 4: " + kBare},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringStream in(c.input);
    std::vector<media::Book> books(3);  // cleared by the call
    // This overload reports failure in the Status and fills `books` on the side, which is what
    // makes the partial result visible.
    const Status st = CSVToBooks(in, books);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.error);
    std::vector<std::string> titles;
    titles.reserve(books.size());
    for (const media::Book& b : books) titles.push_back(b.Title);
    EXPECT_EQ(titles, c.titles);

    StringStream again(c.input);
    // The overload that returns the books has no place for partial ones on failure, so the message
    // is what can be compared.
    const auto result = CSVToBooks(again);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Message(), c.error);
  }
}

// Reads csv from a stream of known size (the books' array then grows ahead by a guess) and from one
// of unknown size, expects the same books from both, returns them.
std::vector<media::Book> SameBooksWhateverTheSize(const std::string& csv) {
  StringStream sized(csv);
  EXPECT_TRUE(sized.SizeHint().has_value());
  std::vector<media::Book> books;
  EXPECT_TRUE(CSVToBooks(sized, books));
  ChunkStream unsized(csv, std::size_t{1} << 20);
  const auto plain = CSVToBooks(unsized);
  EXPECT_TRUE(plain);
  // The comparison reads the second result's books, which exist only if that call succeeded; a
  // failure was already recorded above.
  if (plain) {
    EXPECT_EQ(books.size(), plain->size());
    // Taking both end iterators makes this stop at the shorter vector. It then shows that one is a
    // prefix of the other, and the size check before it rules out a difference in length. The
    // index of the first differing book is printed, as printing whole vectors would be unreadable.
    const auto differs = std::mismatch(books.begin(), books.end(), plain->begin(), plain->end());
    EXPECT_EQ(differs.first, books.end()) << "book " << (differs.first - books.begin());
  }
  return books;
}

// A large input of known size is read with room for the books made ahead and its texts packed
// into shared chunks; the books are exactly those read from a stream of unknown size.
TEST(CSVToBooksTest, LargeInputGivesTheSameBooks) {
  std::string csv = "title,author,description,year,notes\n";
  std::size_t rows = 0;
  while (csv.size() < (std::size_t{6} << 20)) {
    // `rows` is raised here, before `rows % 300` is used below, so book i gets (i + 1) % 300
    // letters: book 0 has one and book 298 has 299.
    const std::string n = std::to_string(rows++);
    csv.append("Title number ").append(n).append(",\"Author ").append(n);
    csv.append("; Second Author\",\"A description, ").append(rows % 300, 'x');
    csv.append(" \"\"quoted\"\" ").append(n).append("\",").append(n).append(",\n");
  }
  const std::vector<media::Book> books = SameBooksWhateverTheSize(csv);
  ASSERT_EQ(books.size(), rows);
  EXPECT_EQ(books.back().Title, "Title number " + std::to_string(rows - 1));
  EXPECT_THAT(books[12345].Authors, ElementsAre("Author 12345", "Second Author"));
  // Book 299 has (299 + 1) % 300 = 0 x, which leaves two blanks in a row.
  EXPECT_EQ(books[299].Description, "A description,  \"quoted\" 299");
}

// Long rows first and short ones after: the guess of how many books the input holds falls short
// again and again.
TEST(CSVToBooksTest, LargeInputWhoseRowsShrink) {
  // If the whole 4.5 MiB looked like the first 300 rows of about 2000 bytes, it would hold some
  // 2,300 books; the short rows of about 20 bytes bring it to roughly 200,000.
  std::string csv = "title,description\n";
  std::size_t rows = 0;
  for (; rows < 300; ++rows)
    csv += "Long " + std::to_string(rows) + "," + std::string(2000, 'd') + "\n";
  while (csv.size() < (std::size_t{9} << 19))
    csv += "Short title " + std::to_string(rows++) + ",x\n";
  EXPECT_EQ(SameBooksWhateverTheSize(csv).size(), rows);
}

// Blank lines before the header are skipped too, so `title` is still taken as the header here.
TEST(CSVToBooksTest, BlankLinesBetweenRowsMakeNoBook) {
  StringStream in("\n\ntitle\n\nA\n\r\n\nB\n\n");
  const auto books = CSVToBooks(in);
  ASSERT_TRUE(books);
  ASSERT_EQ(books->size(), 2U);
  EXPECT_EQ((*books)[1].Title, "B");
}

// The callback runs after its book was added: the number passed equals the size of `out.books` at
// that moment, starting at 1 and leaving out the header.
TEST(CSVToBooksTest, OnBookCountsEachBook) {
  StringStream in("title\nA\nB\nC\n");
  ReadResult out;
  std::vector<std::size_t> calls;
  ASSERT_TRUE(ReadBooks(in, out, [&](std::size_t n) {
    calls.push_back(n);
    EXPECT_EQ(out.books.size(), n);
  }));
  EXPECT_THAT(calls, ElementsAre(1U, 2U, 3U));
}

TEST(CSVToBooksTest, ReadErrorReturnsBooksBefore) {
  // The first read ends right after `A` and the second brings its line end and `B`. `A` is thus
  // complete when the error comes; `B` has no line end yet and must not become a book.
  ChunkStream in("title\nA\nB", 7, "read /x: input/output error");
  std::vector<media::Book> books;
  const Status st = CSVToBooks(in, books);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "read /x: input/output error");
  ASSERT_EQ(books.size(), 1U);
  EXPECT_EQ(books[0].Title, "A");
}

TEST(ParseHeaderTest, NamesToLastIndex) {
  // Four cells give three keys, because `Title` and `title` fold to the same name and the later
  // index, 2, replaces 0. A name that matches no book field, such as the last one, is still in the
  // map.
  const auto columns = internal::parseHeader({"Title", " AUTHOR ", "title", "ÉCRIT"});
  EXPECT_EQ(columns.size(), 3U);
  EXPECT_EQ(columns.at("title"), 2U);
  EXPECT_EQ(columns.at("author"), 1U);
  EXPECT_EQ(columns.at("écrit"), 3U);
}

}  // namespace
}  // namespace tomekit::importer
