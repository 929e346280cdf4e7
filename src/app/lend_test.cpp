// Lending through the keys: l on a book that is in, the name completed from earlier borrowers,
// the return question, the Loan row's editing, and the marks, filter and order of books out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/main_loop.h"
#include "app/state.h"
#include "database/memory_store.h"
#include "media/fields.h"

namespace tomekit::app {
namespace {

using media::Date;
using media::Loan;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace key = term::key;

constexpr Date kToday{2026, 12, 21};
const Loan kBackFromBoris{"Boris", Date{2026, 1, 5}, {}, Date{2026, 2, 1}};

// Dune out to Anna Karenina past its due day, Emma in (lent to Boris once), Ulysses out without a
// due day, Walden never lent.
std::vector<media::Book> Library() {
  std::vector<media::Book> books(4);
  const char* titles[] = {"Dune", "Emma", "Ulysses", "Walden"};
  for (int i = 0; i < 4; ++i) {
    books[i].ID = i + 1;
    books[i].Title = titles[i];
    books[i].Authors = {"Someone"};
  }
  books[0].Loans = {{"Anna Karenina", Date{2026, 11, 1}, Date{2026, 12, 18}, {}}};
  books[1].Loans = {kBackFromBoris};
  books[2].Loans = {{"Cleo", Date{2026, 12, 1}, {}, {}}};
  return books;
}

class LendTest : public ::testing::Test {
 public:
  void SetUp() override {
    store = &h.StoreHolding(Library());
    h.Start(Library());
    h.Application().SetToday([] { return kToday; });
    Press(key::Home);  // a frame drawn with the day fixed
  }
  void Press(int code, char32_t rune = 0) { h.Press(code, rune); }
  void Type(std::u32string_view text) { h.Type(text); }
  const media::Book& Held(std::size_t i) { return store->Books()[i]; }
  const media::Book& Shown() { return *h.Tree().activeBookDetails->Book(); }
  // Down to the book at row i of the list.
  void Select(int i) {
    Press(key::Home);
    for (int k = 0; k < i; ++k) Press(key::Down);
  }

  // Tall enough for the Loan row below the Readings row, wide enough for it whole.
  test_support::AppHarness<> h{130, 30};
  database::MemoryStore* store = nullptr;
};

TEST_F(LendTest, LPopupLendsTodayDueInFourWeeks) {
  Select(1);  // Emma
  Press(key::Rune, U'l');
  ASSERT_EQ(h.UI(), IN_LEND);
  EXPECT_THAT(h.Picture(), HasSubstr("lend to"));
  Type(U"  Anna ");
  Press(key::Enter);
  EXPECT_EQ(h.UI(), IN_MENU);
  EXPECT_FALSE(h.Tree().lendPopup->Visible());
  // The past loan kept, the new one after it.
  EXPECT_THAT(Held(1).Loans, ElementsAre(kBackFromBoris, Loan{"Anna", kToday, {2027, 1, 18}, {}}));
  EXPECT_EQ(Shown().Loans, Held(1).Loans);
  EXPECT_THAT(h.Picture(), HasSubstr("Loan: Anna, since 2026-12-21, due 2027-01-18"));
  EXPECT_THAT(h.Row(2), StartsWith("│ ↗ Emma"));
}

TEST_F(LendTest, NoNameLendsNothingAndEscClosesThePopup) {
  Select(3);  // Walden
  Press(key::Rune, U'l');
  Type(U"   ");
  Press(key::Enter);
  EXPECT_EQ(h.UI(), IN_LEND);
  EXPECT_THAT(h.Row(29), HasSubstr("a name to lend the book to"));
  Press(key::Escape);
  EXPECT_EQ(h.UI(), IN_MENU);
  EXPECT_FALSE(h.Tree().lendPopup->Visible());
  EXPECT_TRUE(Held(3).Loans.empty());
}

TEST_F(LendTest, TabCompletesEarlierBorrowersAndTwiceListsThem) {
  Select(3);
  Press(key::Rune, U'l');
  Type(U"b");
  Press(key::Tab, U'\t');
  EXPECT_EQ(h.Tree().lendName->Text(), "Boris");
  h.Tree().lendName->SetText("");
  Press(key::Tab, U'\t');
  Press(key::Tab, U'\t');
  ASSERT_TRUE(h.Tree().lendCompletions->Visible());
  EXPECT_THAT(h.Picture(), HasSubstr("Anna Karenina"));
  EXPECT_THAT(h.Picture(), HasSubstr("Cleo"));
  Type(U"an");
  Press(key::Tab, U'\t');
  EXPECT_EQ(h.Tree().lendName->Text(), "Anna Karenina");
  Press(key::Enter);
  ASSERT_FALSE(Held(3).Loans.empty());
  EXPECT_EQ(Held(3).Loans.back().Borrower, "Anna Karenina");
}

TEST_F(LendTest, LOnABookOutAsksWhetherItIsBack) {
  Press(key::Rune, U'l');  // Dune
  ASSERT_EQ(h.UI(), IN_RETURN);
  EXPECT_THAT(h.Picture(), HasSubstr("\"Dune\" back from Anna Karenina?"));
  Press(key::Rune, U'n');
  EXPECT_EQ(h.UI(), IN_MENU);
  EXPECT_TRUE(Held(0).Loans.back().Open());
  Press(key::Rune, U'l');
  Press(key::Rune, U'y');
  EXPECT_EQ(h.UI(), IN_MENU);
  EXPECT_THAT(Held(0).Loans,
              ElementsAre(Loan{"Anna Karenina", Date{2026, 11, 1}, Date{2026, 12, 18}, kToday}));
  EXPECT_THAT(h.Picture(), HasSubstr("last lent to Anna Karenina, 2026-11-01 – 2026-12-21"));
  EXPECT_THAT(h.Row(1), StartsWith("│ Dune"));
}

// The Loan row opens as "name, due day"; a bad due day is refused with what is taken, the row
// open.
TEST_F(LendTest, TheLoanRowChangesTheNameAndTheDueDay) {
  Press(key::Enter);
  const int row = media::FieldByCSV("lent-to")->row;
  for (int i = 0; i < row; ++i) Press(key::Down);
  Press(key::Enter);
  ASSERT_EQ(h.UI(), IN_EDIT);
  EXPECT_EQ(h.Tree().activeBookDetails->SelectedRow(), row);
  EXPECT_THAT(h.Picture(), HasSubstr("Loan: Anna Karenina, due 2026-12-18"));
  Press('U' & 0x1F, 'U' & 0x1F);
  Type(U"Anna, due soon");
  Press(key::Enter);
  EXPECT_EQ(h.UI(), IN_EDIT);
  EXPECT_THAT(h.Row(29), HasSubstr("YYYY-MM-DD, +Nd, +Nw or nothing"));
  EXPECT_EQ(Held(0).Loans, Library()[0].Loans);
  Press('U' & 0x1F, 'U' & 0x1F);
  Type(U"Anna, due +2w");
  Press(key::Enter);
  EXPECT_EQ(h.UI(), IN_BOOK);
  EXPECT_THAT(Held(0).Loans, ElementsAre(Loan{"Anna", Date{2026, 11, 1}, Date{2027, 1, 4}, {}}));
  EXPECT_THAT(h.Picture(), HasSubstr("Loan: Anna, since 2026-11-01, due 2027-01-04"));
  EXPECT_THAT(h.Picture(), Not(HasSubstr("overdue")));
}

// Marks that need no colour, at 80x24 with the list's columns and on a narrow list; the filter
// and the order by due day.
TEST_F(LendTest, OutAndOverdueMarkedFilteredAndOrdered) {
  EXPECT_THAT(h.Row(1), StartsWith("│ ↗! Dune"));
  EXPECT_THAT(h.Row(2), StartsWith("│ Emma"));
  EXPECT_THAT(h.Row(3), StartsWith("│ ↗ Ulysses"));
  EXPECT_THAT(h.Picture(), HasSubstr("overdue by 3 days"));
  Press(key::Rune, U'/');
  Type(U"overdue:");
  Press(key::Enter);
  EXPECT_EQ(h.Listed(), std::vector<std::string>{"Dune"});
  Press(key::Escape);
  Press(key::Rune, U'/');
  Type(U"lent:");
  Press(key::Enter);
  EXPECT_EQ(h.Listed(), (std::vector<std::string>{"Dune", "Ulysses"}));
  Press(key::Escape);
  while (GetCollection(h.state).CurrentOrder() != collection::Order::Due) Press(key::Rune, U's');
  EXPECT_THAT(h.Row(0), HasSubstr("by due"));
  EXPECT_EQ(h.Listed(), (std::vector<std::string>{"Dune", "Ulysses", "Emma", "Walden"}));
  Press(key::Rune, U'S');
  EXPECT_EQ(h.Listed(), (std::vector<std::string>{"Ulysses", "Dune", "Emma", "Walden"}));
}

TEST(LendMarks, At80x24AndBesideTheColumns) {
  for (const std::int64_t w : {80, 240}) {
    SCOPED_TRACE(w);
    test_support::AppHarness<> h(w, 24);
    h.Start(Library());
    h.Application().SetToday([] { return kToday; });
    h.Press(key::End);
    EXPECT_THAT(h.Row(1), StartsWith("│ ↗! Dune "));
    EXPECT_THAT(h.Row(3), StartsWith("│ ↗ Ulysses "));
    if (w == 240) {
      EXPECT_THAT(h.Row(1), HasSubstr("Someone"));
    }
  }
}

}  // namespace
}  // namespace tomekit::app
