/*
 * Checks the table formats against their exact text. Most tests fill a few members of a Book, pick
 * the columns with Named and pass both to Table, which runs a TableWriter from Begin to End and
 * returns the string. Comparing the whole string means that a stray comma, tab or line break fails
 * the test as surely as a wrong value. The string escapes and the format names are tested
 * directly, and the last test writes a real file in a temporary directory and reads it back.
 */
#include "export/table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/fields.h"

namespace tomekit::exporter {
namespace {

using media::Book;

// Gives the address of the entry in media::kFields itself, so it stays good after the call. An
// unknown name gives nullptr, which the writer would dereference, so names must be spelt as in
// that table.
const media::Field* Named(std::string_view csv) {
  for (const media::Field& f : media::kFields) {
    if (f.csv == csv) return &f;
  }
  return nullptr;
}

// The writer keeps only a FieldList, so the caller's vector has to live until End; a temporary
// passed as the argument does, as it lasts until the call is over.
std::string Table(Format format, const std::vector<const media::Field*>& fields,
                  const std::vector<Book>& books) {
  TableWriter w(format, fields);
  std::string out;
  w.Begin(out);
  for (const Book& b : books) w.Row(out, b);
  w.End(out);
  return out;
}

// Holds the characters that the formats must escape, in a title and in a name, with a year of
// digits and a flag that is not at its default.
Book Sample() {
  Book b;
  b.Title = "Tabs\tand\nlines \\ here";
  b.Authors = {"Ann Leckie", "Jo \"Q\" Walton"};
  b.Year = "1979";
  b.Signed = true;
  return b;
}

TEST(TableTest, TSVEscapesTabsLineBreaksAndBackslashesSoEachBookIsOneLine) {
  Book crlf;
  crlf.Title = "a\r\nb";
  const std::vector fields{Named("title"), Named("author"), Named("year"), Named("signed")};
  // In these literals "\\t" is the escape inside a cell and "\t" the tab between cells. The second
  // book shows CR and LF escaped one by one, and its missing authors and year as empty cells.
  EXPECT_EQ(Table(Format::TSV, fields, {Sample(), crlf}),
            "title\tauthor\tyear\tsigned\n"
            "Tabs\\tand\\nlines \\\\ here\tAnn Leckie;Jo \"Q\" Walton\t1979\tyes\n"
            "a\\r\\nb\t\t\tno\n");
}

TEST(TableTest, TSVOfNoBooksIsTheHeaderAlone) {
  // The columns come in the order asked for, here the year before the title.
  EXPECT_EQ(Table(Format::TSV, {Named("year"), Named("title")}, {}), "year\ttitle\n");
}

TEST(TableTest, CSVOfSomeFieldsQuotesAsTheExportDoes) {
  Book b;
  b.Title = "Ulysses, annotated";
  b.Authors = {"James Joyce"};
  // The comma gets the title its quotes, while the author's name stays bare; CSV lines end in
  // CRLF, unlike those of the TSV.
  EXPECT_EQ(Table(Format::CSV, {Named("title"), Named("author")}, {b}),
            "title,author\r\n\"Ulysses, annotated\",James Joyce\r\n");
}

TEST(TableTest, JSONListsAreArraysNumbersNumbersAndMissingValuesNull) {
  Book empty;
  const std::vector fields{Named("title"), Named("author"), Named("year"), Named("signed"),
                           Named("isbn-13")};
  // For the empty book a missing text is null, but a list is [] and a flag is false: neither of
  // those has a null form.
  EXPECT_EQ(Table(Format::JSON, fields, {Sample(), empty}),
            "[\n"
            R"({"title":"Tabs\tand\nlines \\ here","author":["Ann Leckie","Jo \"Q\" Walton"],)"
            R"("year":1979,"signed":true,"isbn-13":null},)"
            "\n"
            R"({"title":null,"author":[],"year":null,"signed":false,"isbn-13":null})"
            "\n]\n");
}

// The reading life: the TSV as the CSV writes it, the JSON as scripts want it (numbers, arrays,
// each reading an object), what is not there null.
TEST(TableTest, TheReadingLifeInTSVAndJSON) {
  Book b;
  b.Title = "Dune";
  b.Status = media::ReadStatus::CurrentlyReading;
  // Set against the default: the untouched book below comes out as owned.
  b.Owned = false;
  // Ratings are held in quarters: 17 / 4 is 4.25, and the 20 further down is 5, written without a
  // decimal point.
  b.Rating = 17;
  b.Review = "Sand.\tSpice.";
  b.Tags = {"sf", "Zoë \"q\""};
  b.Pages = 412;
  b.Added = {2020, 1, 2};
  // A reading with both days, one with neither and one only started: the TSV gives
  // "2021-03-01/2021-03-15", "/" and "2024-01-05/".
  b.Readings = {{{2021, 3, 1}, {2021, 3, 15}}, {}, {{2024, 1, 5}, {}}};
  Book none;
  const std::vector fields{Named("title"),  Named("status"), Named("owned"),
                           Named("rating"), Named("review"), Named("tags"),
                           Named("pages"),  Named("added"),  Named("readings")};
  // The empty book still has eight tabs for its nine columns, two before the "yes" and six after
  // it.
  EXPECT_EQ(Table(Format::TSV, fields, {b, none}),
            "title\tstatus\towned\trating\treview\ttags\tpages\tadded\treadings\n"
            "Dune\tcurrently-reading\tno\t4.25\tSand.\\tSpice.\tsf, Zoë \"q\"\t412\t2020-01-02\t"
            "2021-03-01/2021-03-15; /; 2024-01-05/\n"
            "\t\tyes\t\t\t\t\t\t\n");
  EXPECT_EQ(
      Table(Format::JSON, fields, {b, none}),
      "[\n"
      R"({"title":"Dune","status":"currently-reading","owned":false,"rating":4.25,)"
      R"("review":"Sand.\tSpice.","tags":["sf","Zoë \"q\""],"pages":412,"added":"2020-01-02",)"
      R"("readings":[{"started":"2021-03-01","finished":"2021-03-15"},)"
      R"({"started":null,"finished":null},{"started":"2024-01-05","finished":null}]},)"
      "\n"
      R"({"title":null,"status":null,"owned":true,"rating":null,"review":null,"tags":[],)"
      R"("pages":null,"added":null,"readings":[]})"
      "\n]\n");
  Book five;
  five.Rating = 20;
  EXPECT_EQ(Table(Format::JSON, {Named("rating")}, {five}), "[\n{\"rating\":5}\n]\n");
}

// The Loan field is the open loan's three columns in every format, empty or null when the book is
// in; the past loans are not written.
TEST(TableTest, TheOpenLoanInTSVAndJSON) {
  Book out;
  out.Title = "Dune";
  // The days of a loan are lent, due and returned, in that order, and a loan without the last is
  // open. Boris brought the book back on 2025-02-01, so Anna's loan is the one written, with no
  // day due.
  out.Loans = {{"Boris", {2025, 1, 5}, {}, {2025, 2, 1}}, {"Anna\tB.", {2026, 12, 1}, {}, {}}};
  Book back;
  back.Title = "Emma";
  // Returned, though after the day it was due, so this book has no open loan and its three loan
  // columns are empty or null.
  back.Loans = {{"Boris", {2025, 1, 5}, {2025, 1, 20}, {2025, 2, 1}}};
  Book due;
  due.Title = "Ulysses";
  due.Loans = {{"Chloé \"C\"", {2026, 12, 1}, {2026, 12, 29}, {}}};
  // Two fields make four columns, as the loan's one field spreads over three.
  const std::vector fields{Named("title"), Named("lent-to")};
  EXPECT_EQ(Table(Format::TSV, fields, {out, back, due}),
            "title\tlent-to\tlent-on\tdue\n"
            "Dune\tAnna\\tB.\t2026-12-01\t\n"
            "Emma\t\t\t\n"
            "Ulysses\tChloé \"C\"\t2026-12-01\t2026-12-29\n");
  EXPECT_EQ(
      Table(Format::JSON, fields, {out, back, due}),
      "[\n"
      R"({"title":"Dune","lent-to":"Anna\tB.","lent-on":"2026-12-01","due":null},)"
      "\n"
      R"({"title":"Emma","lent-to":null,"lent-on":null,"due":null},)"
      "\n"
      R"({"title":"Ulysses","lent-to":"Chloé \"C\"","lent-on":"2026-12-01","due":"2026-12-29"})"
      "\n]\n");
  // The quotes in the name make the CSV quote the whole cell and double each one inside it.
  EXPECT_EQ(Table(Format::CSV, fields, {due}),
            "title,lent-to,lent-on,due\r\nUlysses,\"Chloé \"\"C\"\"\",2026-12-01,2026-12-29\r\n");
}

TEST(TableTest, JSONWritesAYearThatIsNoWholeNumberAsAString) {
  // An ISBN is digits too, but no number: its leading zero would go.
  struct Case {
    std::string year;
    std::string json;
  };
  // The first three pass as whole numbers. Of the rest, "0812" fails on its leading zero, "-"
  // because nothing follows the minus, and the others on a character that is no digit.
  const std::vector<Case> cases{
      {"1815", "1815"},
      {"-50", "-50"},
      {"0", "0"},
      {"0812", "\"0812\""},
      {"c. 1850", "\"c. 1850\""},
      {"1979-05", "\"1979-05\""},
      {"-", "\"-\""},
      {"+12", "\"+12\""},
      {"1.5", "\"1.5\""},
  };
  for (const Case& c : cases) {
    Book b;
    b.Year = c.year;
    b.ISBN10 = "0345391802";
    EXPECT_EQ(Table(Format::JSON, {Named("year"), Named("isbn-10")}, {b}),
              "[\n{\"year\":" + c.json + ",\"isbn-10\":\"0345391802\"}\n]\n")
        << c.year;
  }
}

TEST(TableTest, JSONOfNoBooksIsAnEmptyArray) {
  EXPECT_EQ(Table(Format::JSON, {Named("title")}, {}), "[]\n");
}

TEST(TableTest, JSONStringsEscapeQuotesBackslashesAndEveryControlCharacter) {
  struct Case {
    std::string text;
    std::string json;
  };
  // The length 3 is needed because a string built from the literal alone would stop at its first
  // byte, a zero. 0x7F lies above the escaped range, which ends at 0x1F, and so is copied as it
  // is.
  const std::vector<Case> cases{
      {"plain", R"("plain")"},
      {"\"q\"", R"("\"q\"")"},
      {"a\\b", R"("a\\b")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"Pérez – 東京 😀", "\"Pérez – 東京 😀\""},
      {"/", R"("/")"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendJSONString(out, c.text);
    EXPECT_EQ(out, c.json) << c.json;
  }
}

TEST(TableTest, FormatsAreNamedBothWays) {
  for (const Format f : {Format::CSV, Format::TSV, Format::JSON}) {
    EXPECT_EQ(FormatNamed(FormatName(f)), f);
  }
  // Names match in lower case only, and an empty name is no format rather than a default one.
  EXPECT_EQ(FormatNamed("JSON"), std::nullopt);
  EXPECT_EQ(FormatNamed(""), std::nullopt);
}

TEST(TableTest, WriteTableFileWritesTheWholeTableUnderItsName) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // directory.
  const auto dir =
      std::filesystem::temp_directory_path() / ("tomekit-table-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "books.json").string();
  const std::vector<Book> books{Sample()};
  const std::vector fields{Named("year")};
  for (int round = 0; round < 2; ++round) {
    // The second round replaces the first file.
    const auto written = WriteTableFile(
        path, TableWriter(Format::JSON, fields), books.size(),
        [&books](std::size_t i) -> const Book& { return books[i]; }, Replace::Yes);
    ASSERT_TRUE(written) << written.error().Message();
    // A result without an error can still hold another outcome than a written file, so the kind is
    // checked too.
    ASSERT_TRUE(std::holds_alternative<Written>(*written));
  }
  std::ifstream in(path);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(text, "[\n{\"year\":1979}\n]\n");
  // One entry in the directory means that no temporary file was left beside the finished one after
  // two rounds.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tomekit::exporter
