// The filter's language: plain words, field names, comparisons, ranges, phrases and exclusions,
// and the narrowing that typing on allows.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "collection/collection.h"
#include "collection/match.h"
#include "media/date.h"
#include "media/fields.h"
#include "media/test_book.h"

namespace tomekit::collection {
namespace {

using media::Date;
using media::ReadStatus;

std::vector<media::Book> Shelf() {
  media::Book leGuin;
  leGuin.ID = 1;
  leGuin.Title = "The Left Hand of Darkness";
  leGuin.Authors = {"Ursula K. Le Guin"};
  leGuin.SortAuthor = "Le Guin, Ursula";
  leGuin.Series = "Hainish Cycle";
  leGuin.Publisher = "Ace";
  leGuin.Genre = "Science Fiction";
  leGuin.Format = "Paperback";
  leGuin.ISBN10 = "0441478123";
  leGuin.ISBN13 = "9780441478125";
  leGuin.Year = "1969";
  leGuin.Tags = {"sci-fi", "classics"};
  leGuin.Status = ReadStatus::Read;
  leGuin.Rating = 18;
  leGuin.Pages = 304;
  leGuin.Location = "Shelf 2";
  leGuin.Language = "English";
  leGuin.Added = Date{2024, 3, 10};
  // The latest reading is not the last one listed; the first ended in 2021.
  leGuin.Readings = {{Date{2021, 3, 1}, Date{2021, 3, 15}}, {Date{}, Date{2023, 1, 20}}};

  media::Book dune;
  dune.ID = 2;
  dune.Title = "Dune";
  dune.Authors = {"Frank Herbert"};
  dune.Year = "1965";
  dune.Tags = {"sci-fi"};
  dune.Status = ReadStatus::CurrentlyReading;
  dune.Rating = 20;
  dune.Pages = 412;
  dune.Language = "English";
  dune.Added = Date{2024, 6, 30};
  dune.Readings = {{Date{2024, 1, 1}, Date{}}};  // begun, not ended

  media::Book emile;
  emile.ID = 3;
  emile.Title = "Émile";
  emile.Authors = {"Jean-Jacques Rousseau"};
  emile.Year = "1762";
  emile.Genre = "Philosophie";
  emile.Language = "Français";
  emile.Status = ReadStatus::ToRead;
  // More ends than the numbers keep: the record's readings are read.
  emile.Readings = {
      {Date{}, Date{2020, 7, 7}}, {Date{}, Date{2018, 1, 1}}, {Date{}, Date{2019, 5, 5}}};

  media::Book huxley;
  huxley.ID = 4;
  huxley.Title = "Brave New World";
  huxley.Authors = {"Aldous Huxley"};
  huxley.Year = "c. 1932";
  huxley.Status = ReadStatus::DidNotFinish;
  huxley.Rating = 5;
  huxley.Tags = {"Dystopia", "lent out"};
  huxley.Location = "Box";
  huxley.Added = Date{2023, 12, 31};
  huxley.Readings = {{}};  // a reading without dates
  // Le Guin out past its due day (from kToday), Émile out without one, Dune back; Huxley's tag
  // says "lent out", which lent: does not look at.
  leGuin.Loans = {{"Anna Karenina", Date{2026, 11, 20}, Date{2026, 12, 18}, {}}};
  dune.Loans = {{"Anna", Date{2026, 1, 1}, Date{2026, 1, 5}, Date{2026, 3, 1}}};
  emile.Loans = {{"Anna", Date{2026, 1, 1}, Date{2026, 1, 5}, Date{2026, 3, 1}},
                 {"Boris", Date{2026, 12, 1}, {}, {}}};
  return {leGuin, dune, emile, huxley};
}

constexpr Date kToday{2026, 12, 21};

std::string Matched(const std::vector<media::Book>& books, const Matcher& m) {
  std::string ids;
  for (const media::Book& b : books) {
    if (m.Matches(b)) ids += std::to_string(b.ID);
  }
  return ids;
}

// Each form of a word, on each field it names, with the books it finds (their IDs, in order).
TEST(FilterLanguage, EveryFieldEveryComparisonRangesPhrasesAndExclusions) {
  const std::vector<media::Book> books = Shelf();
  const struct {
    std::string filter;
    std::string ids;
  } cases[] = {
      {"", "1234"},
      // Plain words: every field searched, folded; the tags too, but not the format.
      {"dune", "2"},
      {"EMILE", "3"},
      {"rousseau émile", "3"},
      {"hainish cycle", "1"},
      {"dystopia", "4"},
      {"paperback", ""},
      {"-", "123"},   // a lone "-" is a word: "sci-fi", "Jean-Jacques"
      {"12:30", ""},  // a colon after digits names no field
      // Phrases.
      {"\"left hand\"", "1"},
      {"\"hand left\"", ""},
      {"title:\"the left hand\"", "1"},
      {"\"lent out\"", "4"},
      // Text fields: a value as a plain word finds it, in that field alone.
      {"title:left", "1"},
      {"title:herbert", ""},
      {"TITLE:Émile", "3"},
      {"author:guin", "1"},
      {"author:herbert", "2"},
      {"author:", "1234"},
      {"series:hainish", "1"},
      {"publisher:ace", "1"},
      {"genre:philo", "3"},
      {"genre:", "13"},
      {"format:paper", "1"},
      {"isbn:978-0-441", "1"},
      {"isbn:0441478123", "1"},
      {"location:shelf", "1"},
      {"language:francais", "3"},
      {"language:english", "12"},
      {"tag:sci", "12"},  // a part of a tag, as a plain word finds it
      {"tag:lent", "4"},
      {"tags:DYSTOPIA", "4"},
      {"tag:", "124"},
      {"-tag:", "3"},
      {"tag:fi classics", "1"},
      // Status.
      {"status:read", "1"},
      {"status:to-read", "3"},
      {"status:currently-reading", "2"},
      {"status:did-not-finish", "4"},
      {"status:none", ""},
      {"status:", "1234"},
      {"-status:read", "234"},
      // Numbers.
      {"year:1969", "1"},
      {"year:=1762", "3"},
      {"year:>=1960", "12"},
      {"year:>1965", "1"},
      {"year:<=1965", "234"},
      {"year:<1900", "3"},
      {"year:1930..1965", "24"},  // "c. 1932" is 1932
      {"year:..1800", "3"},
      {"year:1900..", "124"},
      {"rating:4.5", "1"},
      {"rating:4,5", "1"},
      {"rating:>=4", "12"},
      {"rating:<2", "4"},
      {"rating:1..4.5", "14"},
      {"rating:", "124"},
      {"-rating:", "3"},
      {"pages:304", "1"},
      {"pages:>300", "12"},
      {"pages:", "12"},
      {"-pages:", "34"},
      // Days: a year or a month stands for its days; read is the end of any reading.
      {"read:2023", "1"},
      {"read:2021", "1"},
      {"read:2022", ""},
      {"read:2021-03", "1"},
      {"read:2021-03-15", "1"},
      {"read:>=2023-06", ""},
      {"read:<=2021-03-15", "13"},
      {"read:2021..2022", "1"},
      {"read:2021-03-15..2021-03-15", "1"},
      {"read:", "13"},
      {"-read:", "24"},
      {"read:2019", "3"},
      {"read:2020..2021", "13"},
      {"read:<2018-02", "3"},
      {"added:2024", "12"},
      {"added:2024-01-01..2024-06-30", "12"},
      {"added:<2024", "4"},
      {"added:2024-06-30", "2"},
      {"added:>2024-06-30", ""},
      {"added:>2024-06", ""},
      {"added:<2024-03", "4"},
      {"-added:", "3"},
      // Exclusions, and a mix with plain words.
      {"-dune", "134"},
      {"-\"left hand\"", "234"},
      {"sci -tag:classics", "2"},
      {"-author:herbert sci", "1"},
      {"ROUSSEAU STATUS:TO-READ", "3"},
      {"english rating:>=4 -status:read", ""},
      {"tag:sci-fi year:1960..1970 -read:", "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    const Matcher m(c.filter);
    EXPECT_EQ(m.Error(), "");
    EXPECT_EQ(Matched(books, m), c.ids);
  }
}

// Loans: the open loan's borrower, and overdue as of the day the matcher is given.
TEST(FilterLanguage, LentAndOverdueFromTheDayGiven) {
  const std::vector<media::Book> books = Shelf();
  const struct {
    std::string filter;
    Date today;
    std::string ids;
  } cases[] = {
      {"lent:", kToday, "13"},
      {"lent:anna", kToday, "1"},  // Dune came back from Anna
      {"lent:karenina", kToday, "1"},
      {"lent:boris", kToday, "3"},
      {"-lent:", kToday, "24"},
      {"overdue:", kToday, "1"},
      {"overdue:", Date{2026, 12, 18}, ""},  // due that day: not yet overdue
      {"overdue:", Date{2026, 12, 19}, "1"},
      {"overdue:", Date{}, ""},
      {"-overdue: lent:", kToday, "3"},
      {"lent out", kToday, "4"},  // a plain phrase finds the tag, not the loans
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    const Matcher m(c.filter, c.today);
    EXPECT_EQ(m.Error(), "");
    EXPECT_EQ(Matched(books, m), c.ids);
  }
  const Matcher valued("overdue:3", kToday);
  EXPECT_EQ(valued.Error(), "overdue: takes no value (\"3\")");
  // Overdue by an earlier day is overdue by a later one too.
  EXPECT_TRUE(Matcher("overdue:", Date{2026, 12, 19}).Narrows(Matcher("overdue:", kToday)));
  EXPECT_FALSE(Matcher("overdue:", kToday).Narrows(Matcher("overdue:", Date{2026, 12, 19})));
  EXPECT_TRUE(Matcher("lent:anna").Narrows(Matcher("lent:an")));
}

// A name that is no field's, or a value that does not read, matches no book and says what is
// wrong; the words before it do not count.
TEST(FilterLanguage, UnknownNamesAndValuesThatDoNotReadMatchNothing) {
  const std::vector<media::Book> books = Shelf();
  const struct {
    std::string filter;
    std::string error;
  } cases[] = {
      {"x:1", "no field \"x\""},
      {"dune Shelf:2", "no field \"shelf\""},
      {"-colour:", "no field \"colour\""},
      {"rating:>=abc", "rating: \"abc\" is not a rating (0.25 to 5)"},
      {"rating:6", "rating: \"6\" is not a rating (0.25 to 5)"},
      {"rating:4.3", "rating: \"4.3\" is not a rating (0.25 to 5)"},
      {"rating:1..x", "rating: \"x\" is not a rating (0.25 to 5)"},
      {"year:19x0", "year: \"19x0\" is not a whole number"},
      {"pages:..", "pages: \"..\" is not a whole number"},
      {"pages:>=", "pages: \"\" is not a whole number"},
      {"added:2024-02-30", "added: \"2024-02-30\" is not a date (YYYY, YYYY-MM or YYYY-MM-DD)"},
      {"read:2023-13", "read: \"2023-13\" is not a date (YYYY, YYYY-MM or YYYY-MM-DD)"},
      {"read:23", "read: \"23\" is not a date (YYYY, YYYY-MM or YYYY-MM-DD)"},
      {"status:reading",
       "status: \"reading\" is not a status (none, to-read, currently-reading, read, "
       "did-not-finish)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    const Matcher m(c.filter);
    EXPECT_EQ(m.Error(), c.error);
    EXPECT_FALSE(m.Empty());
    EXPECT_EQ(Matched(books, m), "");
  }
}

// Narrows and Beyond over pairs of filters of every kind: where a filter narrows another, every
// book it matches the other matches, and the words beyond tell the same of the other's books.
TEST(FilterLanguage, NarrowsAndBeyondHoldForEveryKindOfWord) {
  const std::vector<std::string> words = {
      "",
      "s",
      "sci",
      "tag:s",
      "tag:sci",
      "tag:",
      "-tag:",
      "-tag:s",
      "-tag:sci",
      "title:d",
      "title:du",
      "\"the l\"",
      "\"the left\"",
      "rating:",
      "rating:>=4",
      "rating:4.5",
      "-rating:",
      "-rating:>=4",
      "year:1900..",
      "year:1960..1970",
      "read:2021",
      "read:",
      "read:2021-03",
      "status:",
      "status:read",
      "-status:read",
      "added:2024",
      "added:2024-06",
      "-d",
      "-du",
      "x:1",
      "e -e",
  };
  const std::vector<media::Book> books = Shelf();
  int narrowing = 0;
  for (const std::string& a : words) {
    for (const std::string& b : words) {
      for (const std::string& extra : {std::string(), std::string(" e")}) {
        const std::string narrow = a + extra;
        SCOPED_TRACE(testing::Message() << '"' << narrow << "\" of \"" << b << '"');
        const Matcher n(narrow);
        const Matcher w(b);
        if (!n.Narrows(w)) continue;
        ++narrowing;
        const Matcher rest = n.Beyond(w);
        for (const media::Book& book : books) {
          if (n.Matches(book)) {
            EXPECT_TRUE(w.Matches(book)) << book.ID;
          }
          if (w.Matches(book)) {
            EXPECT_EQ(rest.Matches(book), n.Matches(book)) << book.ID;
          }
        }
      }
    }
  }
  EXPECT_GT(narrowing, 100);
  // What typing on gives.
  EXPECT_TRUE(Matcher("tag:sci").Narrows(Matcher("tag:s")));
  EXPECT_TRUE(Matcher("tag:s").Narrows(Matcher("tag:")));
  EXPECT_TRUE(Matcher("rating:4.5").Narrows(Matcher("rating:")));
  EXPECT_TRUE(Matcher("-du").Narrows(Matcher("-dun")));
  EXPECT_FALSE(Matcher("-dun").Narrows(Matcher("-du")));
  EXPECT_FALSE(Matcher("tag:sci").Narrows(Matcher("sci")));  // another field: not known to
  EXPECT_FALSE(Matcher("rating:>=4").Narrows(Matcher("rating:>=4.5")));
  EXPECT_FALSE(Matcher("x:1 e").Narrows(Matcher("e")));
}

// Readings beyond the first are read from the record only when a day of one counts, and the
// numbers alone decide where no word looks at a text.
TEST(FilterLanguage, WhatAMatcherReads) {
  EXPECT_FALSE(Matcher("rating:>=4 year:1990..").ReadsText());
  EXPECT_FALSE(Matcher("rating:>=4").ReadsReadings());
  EXPECT_TRUE(Matcher("read:2023").ReadsReadings());
  EXPECT_TRUE(Matcher("-tag:x").ReadsText());
  EXPECT_EQ(Matcher("-abc").Needed(), 0U);  // a word the book lacks asks no letter of it
  EXPECT_FALSE(Matcher("-e").MaskDecides());
  const media::Book full = media::test_support::FullBook();
  const BookNumbers n = NumbersOf(full);
  EXPECT_EQ(n.year, 2002);
  EXPECT_EQ(n.rating, 18);
  EXPECT_EQ(n.pages, 796);
  EXPECT_EQ(n.added, 20240229);
  EXPECT_EQ(n.lastRead, 20230120);
  EXPECT_EQ(n.finished, 2);
  EXPECT_EQ(n.status, static_cast<std::uint8_t>(ReadStatus::Read));
  EXPECT_EQ(YearNumber("-44"), -44);
  EXPECT_EQ(YearNumber("c. 1850"), 1850);
  EXPECT_EQ(YearNumber("unknown"), BookNumbers::kNoYear);
}

media::Book Random(std::int64_t id, std::mt19937& rng) {
  static const char* const kWords[] = {"Dune", "the", "Émile", "left", "a", "Emma", "Zola", "sci"};
  static const char* const kTags[] = {"sci-fi", "classics", "lent out", "Sci", "dystopia"};
  const auto pick = [&] { return std::string(kWords[rng() % std::size(kWords)]); };
  media::Book b;
  b.ID = id;
  b.Title = pick() + " " + pick();
  b.Authors = {pick() + " " + pick()};
  if (rng() % 2 != 0) b.Series = pick();
  if (rng() % 3 != 0) b.Year = std::to_string(1955 + rng() % 20);
  for (int t = static_cast<int>(rng() % 3); t > 0; --t)
    b.Tags = media::SplitTags(media::JoinTags(b.Tags) + ", " + kTags[rng() % std::size(kTags)]);
  b.Status = static_cast<ReadStatus>(rng() % 5);
  b.Rating = static_cast<int>(rng() % 21);
  if (rng() % 2 != 0) b.Pages = static_cast<int>(100 + rng() % 400);
  if (rng() % 2 != 0) b.Added = Date{static_cast<std::int16_t>(2022 + rng() % 3), 6, 15};
  // Up to four readings: more ended than the numbers keep, at times.
  for (int r = static_cast<int>(rng() % 5); r > 0; --r) {
    media::Reading reading;
    if (rng() % 3 != 0) {
      reading.Finished = Date{static_cast<std::int16_t>(2020 + rng() % 5),
                              static_cast<std::int8_t>(1 + rng() % 12), 1};
    }
    b.Readings.push_back(reading);
  }
  if (rng() % 4 == 0) b.Language = rng() % 2 != 0 ? "English" : "Français";
  // Lent at times, to Anna or Boris, due before or after kToday or never.
  if (rng() % 2 != 0) {
    const Date due =
        rng() % 3 == 0 ? Date{} : media::AddDays(kToday, static_cast<int>(rng() % 9) - 4);
    b.Loans.push_back({rng() % 2 != 0 ? "Anna" : "Boris", Date{2026, 11, 1}, due,
                       rng() % 3 == 0 ? kToday : Date{}});
  }
  return b;
}

// Typed a character at a time and deleted back, with the books changed between: the collection's
// view, narrowed where the language allows and looked at afresh elsewhere, is always what a full
// match of every book gives, in both directions of the order.
TEST(FilterLanguage, TheNarrowedViewIsAlwaysAFullMatchs) {
  std::mt19937 rng(5);
  std::map<std::int64_t, media::Book> model;
  std::vector<media::Book> first;
  for (std::int64_t id = 1; id <= 200; ++id) first.push_back(model[id] = Random(id, rng));
  Collection c(first);
  std::int64_t next = 201;
  const std::vector<std::string> typed = {
      "tag:sci-fi",        "rating:>=3.5 e",  "-tag:lent",          "title:\"the left\"",
      "read:2023",         "year:1960..1970", "status:read dune",   "-rating: added:2023",
      "language:francais", "x:1 dune",        "pages:>=250 -read:", "tag:sci -status:to-read",
      "rating:4..",        "read:2021-0",     "lent:anna",          "overdue: -lent:boris",
  };
  for (const std::string& text : typed) {
    for (const Order o : {Order::Stored, Order::Rating, Order::Read, Order::Due}) {
      c.SetOrder(o);
      c.SetReversed(rng() % 2 != 0);
      std::vector<std::string> steps;
      for (std::size_t i = 1; i <= text.size(); ++i) steps.push_back(text.substr(0, i));
      for (std::size_t i = text.size() - 1; i-- > 0;) steps.push_back(text.substr(0, i + 1));
      steps.emplace_back();
      for (const std::string& filter : steps) {
        SCOPED_TRACE(filter + " / " + std::string(OrderName(o)));
        c.SetFilter(filter, kToday);
        const Matcher m(filter, kToday);
        std::vector<std::int64_t> want;
        for (const auto& [id, b] : model) {
          if (m.Matches(b)) want.push_back(id);
        }
        std::vector<std::int64_t> shown;
        for (std::size_t i = 0; i < c.ShownCount(); ++i) shown.push_back(c.ShownID(i));
        std::ranges::sort(shown);
        ASSERT_EQ(shown, want);
        if (rng() % 4 == 0) {
          if (c.ShownCount() > 0) {
            const std::int64_t id = c.ShownID(rng() % c.ShownCount());
            model[id] = Random(id, rng);
            c.Update(model[id]);
          }
          c.Add(model[next] = Random(next, rng));
          ++next;
        }
      }
      ASSERT_TRUE(c.CheckInvariants());
    }
  }
}

}  // namespace
}  // namespace tomekit::collection
