#include "cli/pushdown.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "media/fields.h"

namespace tomekit::cli {
namespace {

// The tests as one line: each Contains as its places' columns (tags, loans) and value, each
// Range as its column and bounds.
std::string Shown(const database::BookQuery& q) {
  std::string out;
  for (const auto& c : q.contains) {
    out += out.empty() ? "" : " ";
    std::string places;
    for (const media::Field* f : c.places) {
      places += places.empty() ? "" : ",";
      places += f->column.empty() ? std::string(f->csv) : std::string(f->column);
    }
    out += fmt::format("{}~'{}'", places, c.value);
  }
  for (const auto& r : q.ranges) {
    out += out.empty() ? "" : " ";
    out += fmt::format("{}:{}..{}", r.field->column, r.low, r.high);
  }
  return out;
}

TEST(PushDownTest, PushesThePositiveTextWordsAndTheNumbersItCanTell) {
  const std::string kAll =
      "title,authors,sortauthor,isbn10,isbn13,genre,publisher,series,year,tags";
  struct Case {
    const char* filter;
    std::string pushed;
  } const cases[] = {
      {"", ""},
      {"author:Pratchett", "authors,sortauthor~'pratchett'"},
      // Folded as the filter folds: case, marks, the letters without one.
      {"title:ŁÓDŹ", "title~'lodz'"},
      {"author:Straße", "authors,sortauthor~'strasse'"},
      {"Ærø", kAll + "~'aero'"},
      {"\"two words\" 100%_\\", kAll + "~'two words' " + kAll + "~'100%_\\'"},
      {"series: tag:x lent:ann isbn:0-14-1",
       "series~'' tags~'x' lent-to~'ann' isbn10,isbn13~'0141'"},
      {"format:pb location:attic language:de genre:sf publisher:tor",
       "format~'pb' location~'attic' language~'de' genre~'sf' publisher~'tor'"},
      // A word outside ASCII stays as it is: only a text outside ASCII can hold it.
      {"title:日本", "title~'日本'"},
      // Negated words, and the numbers and days it cannot tell, add nothing.
      {"-author:x -year:1990 status:read read:2020 added:2021 overdue:", ""},
      {"year:1990..1999 pages:>300 rating:<=2",
       "year:1990..1999 pages:301..2147483647 rating:-2147483648..8"},
      // A filter that does not read matches nothing: the store is asked for every book.
      {"colour:red author:x", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(PushDown(collection::Matcher(c.filter))), c.pushed) << c.filter;
  }
}

TEST(PushDownTest, ReadsTheListsOnlyForAWordThatMayLookAtThem) {
  struct Case {
    const char* filter;
    bool lists;
  } const cases[] = {
      {"", false},
      {"author:pratchett", false},
      {"title:dune -series:x year:1990..2000 rating:>3 pages:<100 isbn:978", false},
      {"publisher:a genre:b format:c location:d language:e", false},
      {"pratchett", true},  // a plain word looks at the tags
      {"author:pratchett tag:fantasy", true},
      {"author:pratchett -tags:x", true},
      {"lent:anna", true},
      {"author:x read:2020", true},
      {"overdue:", true},
      {"status:read", true},
      {"nosuchfield:x", true},  // an error: nothing is assumed
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadsLists(collection::Matcher(c.filter)), c.lists) << c.filter;
  }
}

}  // namespace
}  // namespace tomekit::cli
