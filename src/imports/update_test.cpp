#include "imports/update.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "database/memory_store.h"
#include "media/fields.h"
#include "media/test_book.h"

namespace tomekit::imports {
namespace {

using media::Book;
using media::Date;
using media::ReadStatus;

constexpr Date kMarch{2021, 3, 1};
constexpr Date kApril{2021, 4, 2};

Book Held() {
  Book b;
  b.ID = 7;
  b.Title = "Dune";
  b.Authors = {"Frank Herbert"};
  b.Publisher = "Chilton";
  b.Signed = true;
  b.Owned = false;  // a wish
  b.Status = ReadStatus::Read;
  b.Rating = 16;
  b.Tags = {"SF", "to buy"};
  b.Pages = 412;
  b.Added = kMarch;
  b.Readings = {{kMarch, kApril}, {}};
  return b;
}

// Each field of the file's book taken, or the held one kept, as the file holds a value or not.
TEST(UpdatedTest, TheFilesValuesReplaceTheHeldOnesAndListsAreMerged) {
  struct Case {
    const char* name;
    void (*file)(Book&);  // the file's book, from an empty one
    GivenFlags given;
    void (*want)(Book&);  // the held book, changed so
  };
  const std::vector<Case> cases = {
      {"an empty book changes nothing, its flags not given", [](Book&) {}, {}, [](Book&) {}},
      {"a text replaces, an empty one keeps",
       [](Book& b) {
         b.Title = "Dune (1965)";
         b.Publisher = "";
       },
       {},
       [](Book& b) { b.Title = "Dune (1965)"; }},
      {"authors replace",
       [](Book& b) { b.Authors = {"F. Herbert"}; },
       {},
       [](Book& b) { b.Authors = {"F. Herbert"}; }},
      // A file without an "owned" column reads every book as owned: that is no value.
      {"a flag not given keeps the held one", [](Book& b) { b.Signed = false; }, {}, [](Book&) {}},
      {"a flag given replaces, false too",
       [](Book& b) { b.Signed = false; },
       {&Book::Signed, &Book::Owned},
       [](Book& b) {
         b.Signed = false;
         b.Owned = true;
       }},
      {"a status, a rating, pages and a day replace",
       [](Book& b) {
         b.Status = ReadStatus::ToRead;
         b.Rating = 20;
         b.Pages = 500;
         b.Added = kApril;
       },
       {},
       [](Book& b) {
         b.Status = ReadStatus::ToRead;
         b.Rating = 20;
         b.Pages = 500;
         b.Added = kApril;
       }},
      {"none of them keeps",
       [](Book& b) {
         b.Status = ReadStatus::None;
         b.Rating = 0;
         b.Pages = 0;
         b.Added = {};
       },
       {},
       [](Book&) {}},
      {"tags: the held ones first, then the new ones, one of the same letters once",
       [](Book& b) {
         b.Tags = {"classic", "sf", "TO BUY", "desert"};
       },
       {},
       [](Book& b) {
         b.Tags = {"SF", "to buy", "classic", "desert"};
       }},
      {"readings: the file's not held added, the same days being the same reading",
       [](Book& b) {
         b.Readings = {{kMarch, kApril}, {{}, kApril}, {}, {kApril, {}}};
       },
       {},
       [](Book& b) {
         b.Readings = {{kMarch, kApril}, {}, {{}, kApril}, {kApril, {}}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Book file;
    file.ID = 99;  // whatever the file's book is, the held book keeps its ID
    c.file(file);
    Book want = Held();
    c.want(want);
    EXPECT_EQ(Updated(Held(), file, c.given), want);
  }
  // A book with every field set replaces every field but the merged lists.
  Book full = media::test_support::FullBook();
  Book want = full;
  want.ID = 7;
  want.Tags = {"SF", "to buy", "russian literature", "favourites", "книги"};
  want.Readings = {{kMarch, kApril}, {}, full.Readings[0], full.Readings[1]};
  const GivenFlags all{&Book::Signed, &Book::Childrens, &Book::Owned};
  EXPECT_EQ(Updated(Held(), full, all), want);
}

// A newer export of the same shelves adds only the readings it has more of: Goodreads gives a
// read count and the last day, the readings before it undated.
TEST(UpdatedTest, ReadingsWithoutDatesStandForTheHeldOnes) {
  const media::Date jul2019{2019, 7, 1};
  const media::Date feb2023{2023, 2, 1};
  const struct {
    const char* name;
    std::vector<media::Reading> held, file, want;
  } cases[] = {
      {"the same export again", {{}, {{}, jul2019}}, {{}, {{}, jul2019}}, {{}, {{}, jul2019}}},
      {"read once more", {{{}, jul2019}}, {{}, {{}, feb2023}}, {{{}, jul2019}, {{}, feb2023}}},
      {"more re-reads than held",
       {{{}, jul2019}},
       {{}, {}, {{}, jul2019}},
       {{{}, jul2019}, {}, {}}},
      {"nothing held", {}, {{}, {{}, jul2019}}, {{}, {{}, jul2019}}},
      {"nothing in the file", {{{}, jul2019}}, {}, {{{}, jul2019}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MergedReadings(c.held, c.file), c.want);
  }
}

// A newer file's loan ends or changes the held one of the same day, or is the book's new open
// loan; the past loans held stay, and only the last loan is ever open.
TEST(UpdatedTest, LoansFromAFileKeepThePastAndOneOpenLoan) {
  const media::Date dec1{2026, 12, 1};
  const media::Date dec29{2026, 12, 29};
  const media::Date jan5{2027, 1, 5};
  const media::Loan boris{"Boris", {2025, 1, 5}, {}, {2025, 2, 1}};
  const media::Loan anna{"Anna", dec1, {}, {}};
  media::Loan annaDue = anna;
  annaDue.Due = dec29;
  media::Loan annaBack = anna;
  annaBack.Returned = jan5;
  const media::Loan chloe{"Chloé", jan5, {}, {}};
  const struct {
    const char* name;
    std::vector<media::Loan> held, file, want;
  } cases[] = {
      {"the same export again", {boris, anna}, {anna}, {boris, anna}},
      {"a due day since", {boris, anna}, {annaDue}, {boris, annaDue}},
      {"back since", {boris, anna}, {annaBack}, {boris, annaBack}},
      {"lent again", {boris, annaBack}, {chloe}, {boris, annaBack, chloe}},
      {"out to another", {boris, anna}, {chloe}, {boris, chloe}},
      {"a past loan the file knows", {anna}, {boris}, {boris, anna}},
      {"out in the file, back here", {annaBack}, {anna}, {annaBack}},
      {"nothing in the file", {boris, anna}, {}, {boris, anna}},
      {"nothing held", {}, {anna}, {anna}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MergedLoans(c.held, c.file), c.want);
  }
}

// The rows of a batch that are held leave it for the updates; the held book a second row updates
// is updated again from the first row's change; a held book that is gone is added again.
TEST(TakeUpdatesTest, HeldRowsBecomeChangesAndTheOthersStay) {
  std::map<std::int64_t, Book> held;
  held[7] = Held();
  const auto find = [&held](std::int64_t id) -> std::optional<Book> {
    const auto it = held.find(id);
    return it != held.end() ? std::optional(it->second) : std::nullopt;
  };
  std::vector<Book> books(5);
  const char* titles[] = {"New", "Dune I", "Gone", "Other", "Dune II"};
  for (std::size_t i = 0; i < books.size(); ++i) books[i].Title = titles[i];
  books[1].Tags = {"one"};
  books[4].Tags = {"two"};
  std::vector<std::int64_t> lines{12, 13, 14, 15, 16};
  // The batch is rows 10 to 14 of the file; book 3 was deleted since the check.
  std::vector<std::int64_t> heldIDs(15, 0);
  heldIDs[11] = 7;
  heldIDs[12] = 3;
  heldIDs[14] = 7;
  Updates updates;
  TakeUpdates(books, lines, 10, heldIDs, find, {}, updates);
  ASSERT_EQ(books.size(), 3U);
  EXPECT_EQ(books[0].Title, "New");
  EXPECT_EQ(books[1].Title, "Gone");
  EXPECT_EQ(books[2].Title, "Other");
  EXPECT_EQ(lines, (std::vector<std::int64_t>{12, 14, 15}));
  ASSERT_EQ(updates.changes.size(), 1U);
  EXPECT_EQ(updates.changes[0].first, Held());
  EXPECT_EQ(updates.changes[0].second.Title, "Dune II");
  EXPECT_EQ(updates.changes[0].second.Tags,
            (std::vector<std::string>{"SF", "to buy", "one", "two"}));
  EXPECT_EQ(updates.lines, (std::vector<std::int64_t>{16}));
}

TEST(UpdateBatchTest, TheStoreSavesTheChanges) {
  database::MemoryStore store({Held()});
  Book to = Held();
  to.Rating = 20;
  to.Tags.emplace_back("new");
  const std::vector<std::pair<Book, Book>> changes{{Held(), to}};
  database::BatchResult result;
  const std::atomic<bool> stop{false};
  ASSERT_TRUE(UpdateBatch(store, changes, result, stop));
  EXPECT_EQ(result.stored, 1U);
  EXPECT_EQ(store.Books()[0], to);
}

}  // namespace
}  // namespace tomekit::imports
