#include "collection/fold.h"

#include <gtest/gtest.h>

#include <random>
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

// The letters that have no accent to strip fold as a reader without the keys types them, capitals
// too, and a filter of those finds the books that hold them.
TEST(Fold, LettersWithoutAnAccentToStrip) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"Søren", "soren"},  {"ØRSTED", "orsted"}, {"Æsop", "aesop"},     {"æther", "aether"},
      {"Œuvre", "oeuvre"}, {"sœur", "soeur"},    {"Straße", "strasse"}, {"Łódź", "lodz"},
      {"Đorđe", "dorde"},  {"Ðóra", "dora"},     {"ðæt", "daet"},       {"Þór", "thor"},
      {"þing", "thing"},   {"Kırık", "kirik"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Folded(c.in), c.want);
    media::Book b;
    b.Authors = {"Someone", c.in};
    EXPECT_TRUE(Matcher(c.want).Matches(b));
  }
}

// A byte past ASCII at any place of any size.
TEST(Fold, IsASCIISeesEveryByte) {
  for (std::size_t n = 0; n <= 20; ++n) {
    const std::string plain(n, 'a');
    EXPECT_TRUE(IsASCII(plain)) << n;
    for (std::size_t at = 0; at < n; ++at) {
      std::string text = plain;
      text[at] = '\x80';
      EXPECT_FALSE(IsASCII(text)) << n << " " << at;
    }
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

// The search finds what folding the field and looking for the word finds, at every place, in every
// size, in the first searched field and in one after others.
TEST(Matcher, FindsWhatFoldingAndSearchingFinds) {
  // Letters in both cases, the bytes next to them that a case-blind test could take for them
  // ('@' and '`', '[' and '{'), digits, blanks and accents.
  static const char* const kPieces[] = {"a", "B", "e", "M", "@", "`", "[", "{", "^", "~",
                                        "z", "Z", "0", "9", " ", "-", "é", "É", "ß", "ﬁ"};
  std::mt19937 rng(11);
  const auto text = [&](std::size_t pieces, bool ascii) {
    std::string t;
    for (std::size_t i = 0; i < pieces; ++i)
      t += kPieces[rng() % (ascii ? std::size(kPieces) - 4 : std::size(kPieces))];
    return t;
  };
  int found = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    const bool ascii = trial % 3 != 0;
    const std::string field = text(rng() % 40, ascii);
    // A word taken from the field (so that it is there), or made up (so that it mostly is not).
    std::string word;
    if (trial % 2 == 0 && !field.empty()) {
      const std::size_t from = rng() % field.size();
      word = field.substr(from, 1 + rng() % std::min<std::size_t>(field.size() - from, 18));
    } else {
      word = text(1 + rng() % 4, trial % 4 != 1);
    }
    const Matcher m(word);
    if (m.Empty()) continue;
    bool want = true;
    for (const std::string& w : m.Words()) {
      // A word that starts with "-" (and is more than that) is one the book must lack.
      const bool lacks = w.size() > 1 && w[0] == '-';
      want = want && (Folded(field).find(lacks ? w.substr(1) : w) != std::string::npos) != lacks;
    }
    media::Book b;
    b.Title = field;
    media::Book later;
    later.Series = field;
    SCOPED_TRACE(testing::Message() << "field \"" << field << "\", word \"" << word << "\"");
    ASSERT_EQ(m.Matches(b), want);
    ASSERT_EQ(m.Matches(later), want);
    found += want ? 1 : 0;
  }
  EXPECT_GT(found, 5000);  // both outcomes were tried, many times
}

TEST(Matcher, BeyondKeepsTheWordsTheWiderDoesNotImply) {
  const auto words = [](std::string_view narrow, std::string_view wide) {
    return Matcher(narrow).Beyond(Matcher(wide)).Words();
  };
  using Words = std::vector<std::string>;
  EXPECT_EQ(words("herbert g", "herbert"), Words{"g"});
  EXPECT_EQ(words("herbert", "herber"), Words{"herbert"});
  EXPECT_EQ(words("dune herb", "herbert dune"), Words{});  // each lies inside a wider word
  EXPECT_EQ(words("Émile zola", "EMILE"), Words{"zola"});
}

TEST(Matcher, NarrowsWhenEveryWordOfTheWiderLiesInsideOneOfItsOwn) {
  EXPECT_TRUE(Matcher("dun").Narrows(Matcher("du")));
  EXPECT_TRUE(Matcher("dune herb").Narrows(Matcher("dune")));
  EXPECT_TRUE(Matcher("herb dune").Narrows(Matcher("un")));
  EXPECT_FALSE(Matcher("du").Narrows(Matcher("dun")));
  EXPECT_FALSE(Matcher("dune").Narrows(Matcher("dune herb")));
}

// Only words of one ASCII letter or digit, after folding, have a bit of the mask to themselves.
TEST(Matcher, MaskDecidesWordsOfOneLetterOrDigit) {
  const struct {
    std::string_view filter;
    bool maskDecides;
  } cases[] = {
      {"e", true}, {"E 2 z", true}, {"É", true},  // folds to e
      {"", false}, {"em", false},   {"e m2", false}, {"-", false}, {"ж", false}, {"æ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Matcher(c.filter).MaskDecides(), c.maskDecides) << c.filter;
  // Where it decides, the mask tells what Matches tells.
  const Matcher m("e 5");
  for (const std::string_view title : {"Dune", "1965", "Emma 5", "Eden 1955"}) {
    media::Book b;
    b.Title = title;
    const std::string text = SearchText(b);
    EXPECT_EQ((LetterMask(text) & m.Needed()) == m.Needed(), m.Matches(text)) << title;
  }
}

}  // namespace
}  // namespace tomekit::collection
