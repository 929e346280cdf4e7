#include "collection/fold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collection/match.h"

namespace tomekit::collection {
namespace {

TEST(Fold, CaseAccentsAndCompatibilityForms) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"Dune", "dune"},      {"Émile", "emile"}, {"E\u0301mile", "emile"},  // stored decomposed
      {"Straße", "strasse"}, {"ﬁnal", "final"},                             // a ligature
      {"ＡＢＣ", "abc"},                                                    // full-width letters
      {"Ἀθῆναι", "αθηναι"},  {"\xff", "\uFFFD"},                            // not UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Folded(c.in), c.want);
  }
}

media::Book Sample() {
  media::Book b;
  b.Title = "Les Misérables";
  b.Authors = {"Victor Hugo", "Émile Zola"};
  b.SortAuthor = "Hugo, Victor";
  b.Series = "Großstadt";
  b.Publisher = "Gallimard";
  b.Genre = "Roman";
  b.ISBN10 = "2070409228";
  b.ISBN13 = "9782070409228";
  b.Year = "1862";
  b.Notes = "notes are not searched";
  b.Volume = "XIV";
  return b;
}

TEST(Matcher, WordsCaseAccentsFieldsAndNoMatch) {
  const media::Book b = Sample();
  const struct {
    std::string filter;
    bool match;
  } cases[] = {
      {"", true},
      {"   ", true},
      {"miserables", true},
      {"MISÉRABLES", true},
      {"Mise\u0301rables", true},  // typed decomposed, stored composed
      {"emile", true},             // the second author
      {"zola hugo", true},         // words in different fields, any order
      {"hugo victor", true},
      {"GROSSSTADT", true},  // ß typed as SS
      {"gallimard roman", true},
      {"2070409228", true},
      {"978207", true},
      {"1862", true},
      {"les  mis", true},     // several blanks
      {"hugo notes", false},  // notes are not one of the fields
      {"hugozola", false},    // a word never spans two fields
      {"hugo tolstoy", false},
      {"xiv", false},  // nor is the volume
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(Matcher(c.filter).Matches(b), c.match);
  }
}

TEST(Matcher, NarrowsWhenEveryWordOfTheWiderLiesInsideOneOfItsOwn) {
  EXPECT_TRUE(Matcher("dun").Narrows(Matcher("du")));
  EXPECT_TRUE(Matcher("dune herb").Narrows(Matcher("dune")));
  EXPECT_TRUE(Matcher("herb dune").Narrows(Matcher("un")));
  EXPECT_FALSE(Matcher("du").Narrows(Matcher("dun")));
  EXPECT_FALSE(Matcher("dune").Narrows(Matcher("dune herb")));
}

}  // namespace
}  // namespace tomekit::collection
