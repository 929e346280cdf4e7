/*
 * Checks the command-line parser from outside, by tables: argument lists it must accept, each with
 * the command value wanted, and lists it must refuse, each with a part of the message wanted.
 * Small builders make the wanted values from the defaults, so a row spells out only what its
 * arguments change. Both tables go through one helper that calls ParseArguments. A last test holds
 * the usage text against the tables of orders and fields themselves, so a name added there must be
 * shown to the user too.
 */
#include "cli/args.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tomekit::cli {
namespace {

using collection::Order;
using exporter::Format;
using testing::HasSubstr;

// Finds a field by its CSV name. ListCommand holds pointers and its == compares them as addresses,
// so a wanted value must point into media::kFields itself, as the parser's does.
const media::Field* F(std::string_view csv) {
  for (const media::Field& f : media::kFields) {
    // The loop variable is a reference, so this is the address of the table's own element; with a
    // copy it would dangle.
    if (f.csv == csv) return &f;
  }
  // FAIL() returns without a value and cannot stand in a function that returns one; this marks the
  // test failed and goes on.
  ADD_FAILURE() << "no field " << csv;
  return nullptr;
}

// Lets a row's vector stand for the span the parser takes; the vector outlives the call.
Result<Command> Parse(const std::vector<std::string_view>& args) {
  return ParseArguments(args);
}

// Called with nothing, gives what a bare "export" must read as. Format comes before reversed here,
// the other way round from the struct.
ExportCommand Export(std::string file = "-", std::string filter = "", Order order = Order::Stored,
                     Format format = Format::CSV, bool reversed = false) {
  ExportCommand c;
  c.file = std::move(file);
  c.filter = std::move(filter);
  c.order = order;
  c.reversed = reversed;
  c.format = format;
  return c;
}

// An empty fields stands for the columns "list" shows when --fields is not given. ListCommand
// itself starts with none, so these rows also check that the parser fills in title, author and
// year.
ListCommand List(std::string filter = "", std::vector<const media::Field*> fields = {},
                 Order order = Order::Stored, Format format = Format::TSV, bool reversed = false) {
  if (fields.empty()) fields = {F("title"), F("author"), F("year")};
  // Filled by position, so this must follow the order of ListCommand's members: reversed, then
  // format.
  return {std::move(filter), std::move(fields), order, reversed, format};
}

TEST(ArgumentsTest, EveryCommandAndOptionReadsAsItSays) {
  struct Case {
    std::vector<std::string_view> args;
    Command want;
  };
  // Rows that look alike pin different rules. Help wins even after a bad value ("--format bogus
  // --help"), but after "--" it is a file name. An option takes the next argument whatever it
  // looks like: "--filter --order" filters by "--order". Of two --order options the last one
  // counts. One leading minus on an order reverses it: "-rating" gives Order::Rating with reversed
  // true. A field asked for twice is kept twice.
  const std::vector<Case> cases{
      {{}, FullScreen{}},
      {{"--help"}, ShowHelp{}},
      {{"-h"}, ShowHelp{}},
      {{"export", "--format", "bogus", "--help"}, ShowHelp{}},
      {{"list", "-h"}, ShowHelp{}},
      {{"--version"}, ShowVersion{}},
      // export: standard output unless a file is named
      {{"export"}, Export()},
      {{"export", "-"}, Export()},
      {{"export", "books.csv"}, Export("books.csv")},
      {{"export", "out.json", "--format", "json", "--filter", "dune", "--order", "year"},
       Export("out.json", "dune", Order::Year, Format::JSON)},
      {{"export", "--format=tsv", "--order=author", "--filter=le guin", "x.tsv"},
       Export("x.tsv", "le guin", Order::Author, Format::TSV)},
      {{"export", "--filter", "", "--format", "csv"}, Export()},
      {{"export", "--", "-odd name"}, Export("-odd name")},
      {{"export", "--filter", "--order"}, Export("-", "--order")},
      {{"export", "--order", "added", "--order", "title"}, Export("-", "", Order::Title)},
      {{"export", "--order", "-rating", "--filter", "status:read -tag:lent"},
       Export("-", "status:read -tag:lent", Order::Rating, Format::CSV, true)},
      {{"export", "--order=-stored"}, Export("-", "", Order::Stored, Format::CSV, true)},
      {{"list", "--order", "read", "--order", "added"}, List("", {}, Order::Added)},
      // list: the filter's words joined
      {{"list"}, List()},
      {{"list", "dune"}, List("dune")},
      {{"list", "frank", "herbert", "--order", "series"}, List("frank herbert", {}, Order::Series)},
      {{"list", "--fields", "isbn-13,title", "--format", "json"},
       List("", {F("isbn-13"), F("title")}, Order::Stored, Format::JSON)},
      {{"list", "--fields=childrens", "--format=csv", "--", "--weird"},
       List("--weird", {F("childrens")}, Order::Stored, Format::CSV)},
      {{"list", "--fields", "title,title"}, List("", {F("title"), F("title")})},
      {{"list", "rating:>=4", "--order", "-year", "--", "-tag:lent"},
       List("rating:>=4 -tag:lent", {}, Order::Year, Format::TSV, true)},
      // import: files in order, skip unless add
      {{"import", "a.csv"}, ImportCommand{.files = {"a.csv"}}},
      {{"import", "a.csv", "b.csv", "--duplicates", "add"},
       ImportCommand{{"a.csv", "b.csv"}, Duplicates::Add}},
      {{"import", "--duplicates=skip", "a.csv"}, ImportCommand{{"a.csv"}, Duplicates::Skip}},
      {{"import", "a.csv", "--duplicates=update"}, ImportCommand{{"a.csv"}, Duplicates::Update}},
      {{"import", "--", "--help", "-"}, ImportCommand{.files = {"--help", "-"}}},
      // stats: the filter's words joined, text unless json
      {{"stats"}, StatsCommand{}},
      {{"stats", "le", "guin"}, StatsCommand{"le guin", StatsFormat::Text}},
      {{"stats", "--format", "json", "dune"}, StatsCommand{"dune", StatsFormat::JSON}},
      {{"stats", "--format=text", "--", "--odd"}, StatsCommand{"--odd", StatsFormat::Text}},
  };
  for (const Case& c : cases) {
    const auto got = Parse(c.args);
    const std::string shown = testing::PrintToString(c.args);
    // Ends the test at the first row refused, since *got may not be read then; the checks below
    // let later rows run.
    ASSERT_TRUE(got) << shown << ": " << got.error().Message();
    // Tells a wrong kind of command from a wrong member: a "list" read as an export shows 3
    // against 4, the places in the variant.
    EXPECT_EQ(got->index(), c.want.index()) << shown;
    EXPECT_TRUE(*got == c.want) << shown;
  }
}

TEST(ArgumentsTest, EveryMistakeIsNamedAndPointsAtHelp) {
  struct Case {
    std::vector<std::string_view> args;
    std::string says;
  };
  // The formats are listed with the command's default first, so export and list differ. Names are
  // matched by case ("Title" is unknown), and an empty one is shown as "" so that it can be seen.
  // Only one minus is taken off an order, so "--rating" is no order. A filter is checked while
  // parsing, with the command named before its message.
  const std::vector<Case> cases{
      {{"frobnicate"}, "unknown command frobnicate"},
      {{"-"}, "unknown command -"},
      {{"--verbose"}, "unknown option --verbose"},
      {{"-x"}, "unknown option -x"},
      {{"--version", "extra"}, "--version takes no argument, not extra"},
      {{"export", "--bogus"}, "unknown option --bogus for export"},
      {{"export", "--bogus=1"}, "unknown option --bogus for export"},
      {{"export", "a.csv", "b.csv"}, "export takes one file, not also b.csv"},
      {{"export", ""}, "the file name is empty"},
      {{"export", "--format"}, "--format needs a value"},
      {{"export", "--format", "xml"}, "unknown format xml; the formats are csv, tsv, json"},
      {{"export", "--order", "price"},
       "unknown order price; the orders are stored, title, author, series, year, rating, read, "
       "added, due (reversed: -NAME)"},
      {{"export", "--order", "-price"}, "unknown order -price"},
      {{"export", "--order", "--rating"}, "unknown order --rating"},
      {{"export", "--filter", "rating:>=abc"},
       "export: the filter: rating: \"abc\" is not a rating (0.25 to 5)"},
      {{"list", "dune", "x:1"}, "list: the filter: no field \"x\""},
      {{"export", "--filter"}, "--filter needs a value"},
      {{"list", "--format", "yaml"}, "unknown format yaml; the formats are tsv, csv, json"},
      {{"list", "--fields", "title,price"}, "unknown field price; the fields are title, author,"},
      {{"list", "--fields", "title,"}, "unknown field \"\""},
      {{"list", "--fields", "Title"}, "unknown field Title"},
      {{"list", "--order=Year"}, "unknown order Year"},
      {{"list", "--duplicates", "add"}, "unknown option --duplicates for list"},
      {{"import"}, "import needs a file"},
      {{"import", "--duplicates", "add"}, "import needs a file"},
      {{"import", "a.csv", "--duplicates", "keep"},
       "unknown value keep for --duplicates; it is skip, add or update"},
      {{"import", "a.csv", "--duplicates"}, "--duplicates needs a value"},
      {{"import", "a.csv", "--format", "csv"}, "unknown option --format for import"},
      {{"import", ""}, "a file name is empty"},
      {{"stats", "--format", "csv"}, "unknown format csv; the formats are text, json"},
      {{"stats", "--format"}, "--format needs a value"},
      {{"stats", "--order", "year"}, "unknown option --order for stats"},
  };
  for (const Case& c : cases) {
    const auto got = Parse(c.args);
    const std::string shown = testing::PrintToString(c.args);
    // Stops here if the row was accepted, as there is no error to read then.
    ASSERT_FALSE(got) << shown;
    // A part is enough, so a row can leave out the long list of fields.
    EXPECT_THAT(got.error().Message(), HasSubstr(c.says)) << shown;
    EXPECT_THAT(got.error().Message(), HasSubstr("(see tomekit --help)")) << shown;
    // The message is printed as one line, so it may hold no line break, whatever the arguments
    // were.
    EXPECT_EQ(got.error().Message().find('\n'), std::string::npos) << shown;
  }
}

TEST(ArgumentsTest, TheUsageNamesEveryCommandOrderFieldAndFormat) {
  const std::string usage = UsageText();
  for (const std::string_view word : {"export", "list", "import", "stats", "--filter", "--order",
                                      "--format", "--fields", "--duplicates", "--version"}) {
    EXPECT_THAT(usage, HasSubstr(word));
  }
  // Walks the ring NextOrder makes, from Stored until it comes round again. The check comes before
  // the step, so Stored is looked for as well; the loop ends only if the ring leads back to it.
  Order o = Order::Stored;
  do {
    EXPECT_THAT(usage, HasSubstr(collection::OrderName(o)));
    o = collection::NextOrder(o);
  } while (o != Order::Stored);
  for (const media::Field& f : media::kFields) EXPECT_THAT(usage, HasSubstr(f.csv));
}

}  // namespace
}  // namespace tomekit::cli
