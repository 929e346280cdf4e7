// Two programs over one collection: each sees what the other changes, and a save that meets the
// other's change of the same field asks which value stays.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_test_support.h"
#include "app/help.h"
#include "app/main_loop.h"
#include "app/state.h"
#include "database/memory_store.h"
#include "media/fields.h"

namespace tomekit::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
namespace key = term::key;

// One instance's view of a store that two share: every call is made under its own mark, so that
// each skips its own rows of the log and sees the other's.
class Instance final : public database::Store {
 public:
  Instance(database::MemoryStore& shared, std::string mark) : s_(shared), mark_(std::move(mark)) {}

  Result<std::vector<media::Book>> GetAllBooks() override { return on().GetAllBooks(); }
  Result<std::int64_t> CountBooks() override { return on().CountBooks(); }
  Result<std::size_t> GetBooksAfter(std::int64_t after, std::size_t limit,
                                    std::vector<media::Book>& out) override {
    return on().GetBooksAfter(after, limit, out);
  }
  Result<std::int64_t> AddBook(const media::Book& b) override { return on().AddBook(b); }
  Result<std::int64_t> AddBookWithUID(const media::Book& b, std::string_view uid) override {
    return on().AddBookWithUID(b, uid);
  }
  Status UpdateBook(const media::Book& before, const media::Book& after) override {
    return on().UpdateBook(before, after);
  }
  Status DeleteBook(std::int64_t id) override { return on().DeleteBook(id); }
  Status DeleteShownBook(const media::Book& shown) override { return on().DeleteShownBook(shown); }
  Status UpdateBooks(std::span<const std::pair<media::Book, media::Book>> changes,
                     database::BatchResult& result,
                     const database::BatchProgress& progress) override {
    return on().UpdateBooks(changes, result, progress);
  }
  Status AddBooks(std::span<const media::Book> books, database::BatchResult& result,
                  const database::BatchProgress& progress) override {
    return on().AddBooks(books, result, progress);
  }
  Result<std::optional<media::Book>> GetBook(std::int64_t id) override { return on().GetBook(id); }
  Result<std::optional<media::Book>> FindBookByUID(std::string_view uid) override {
    return on().FindBookByUID(uid);
  }
  [[nodiscard]] bool AnswerLost() const override { return s_.AnswerLost(); }
  [[nodiscard]] bool Conflicted() const override { return s_.Conflicted(); }
  void OpenGroup(changelog::ChangeKind kind, std::string label) override {
    on().OpenGroup(kind, std::move(label));
  }
  void CloseGroup() override { on().CloseGroup(); }
  [[nodiscard]] const std::string& Session() const override { return mark_; }
  Result<std::string> Who() override { return on().Who(); }
  Result<std::int64_t> LastLogID() override { return on().LastLogID(); }
  Result<std::vector<changelog::LogRow>> LogAfter(std::int64_t after,
                                                  std::span<const std::int64_t> also,
                                                  std::size_t limit) override {
    return on().LogAfter(after, also, limit);
  }
  Result<std::vector<changelog::LogRow>> LogGroup(std::int64_t group) override {
    return on().LogGroup(group);
  }
  Result<std::vector<changelog::LogRow>> LogHeads(std::int64_t before, std::size_t limit,
                                                  std::string_view who) override {
    return on().LogHeads(before, limit, who);
  }
  Result<std::optional<changelog::LogRow>> LaterChange(std::int64_t book, std::string_view field,
                                                       std::int64_t after,
                                                       std::int64_t exceptGroup) override {
    return on().LaterChange(book, field, after, exceptGroup);
  }
  Result<std::vector<media::Book>> GetBooks(std::span<const std::int64_t> ids) override {
    return on().GetBooks(ids);
  }
  Status ApplyChange(changelog::ChangeKind kind, std::int64_t reverts,
                     std::span<const changelog::LogItem> items) override {
    return on().ApplyChange(kind, reverts, items);
  }
  Result<std::size_t> PruneLog(std::size_t keep, int days, std::size_t batch) override {
    return on().PruneLog(keep, days, batch);
  }

 private:
  database::MemoryStore& on() {
    s_.WriteAs(mark_);
    return s_;
  }
  database::MemoryStore& s_;
  std::string mark_;
};

std::vector<media::Book> Library() {
  std::vector<media::Book> books(3);
  const char* titles[] = {"Dune", "Emma", "Ulysses"};
  for (int i = 0; i < 3; ++i) {
    books[i].ID = i + 1;
    books[i].Title = titles[i];
    books[i].Authors = {"Someone"};
  }
  return books;
}

using Harness = test_support::AppHarness<>;

class ShareTest : public ::testing::Test {
 public:
  void SetUp() override { StartBoth(Library()); }
  void StartBoth(std::vector<media::Book> books) {
    a.UseStore(storeA);
    b.UseStore(storeB);
    shared = database::MemoryStore(std::move(books));
    a.StartFromStore();
    b.StartFromStore();
  }
  // The row of this CSV column opened in the selected book's pane, its text typed over, Enter.
  static void Edit(Harness& h, std::string_view csv, std::u32string_view text) {
    OpenRow(h, csv);
    h.Press('U' & 0x1F, 'U' & 0x1F);
    h.Type(text);
    h.Press(key::Enter, U'\r');
  }
  static void OpenRow(Harness& h, std::string_view csv) {
    if (h.UI() == IN_MENU) h.Press(key::Enter, U'\r');
    const int row = media::FieldByCSV(csv)->row;
    while (h.Tree().activeBookDetails->SelectedRow() < row) h.Press(key::Down);
    while (h.Tree().activeBookDetails->SelectedRow() > row) h.Press(key::Up);
    h.Press(key::Enter, U'\r');
    ASSERT_EQ(h.UI(), IN_EDIT);
  }
  static void Idle(Harness& h) {
    h.Application().Idle();
    EXPECT_EQ(h.Settle(), std::nullopt);
  }
  static media::Book Held(Harness& h, std::int64_t id) {
    return GetCollection(h.state).Find(id).value_or(media::Book{});
  }
  static std::string Shown(Harness& h) {
    const media::Book* b = h.Tree().activeBookDetails->Book();
    return b != nullptr ? b->Title : "";
  }

  database::MemoryStore shared;
  Instance storeA{shared, "A"};
  Instance storeB{shared, "B"};
  Harness a;
  Harness b;
};

TEST_F(ShareTest, EachSeesTheOthersChangeAndBothStay) {
  Edit(a, "title", U"Dune (A edit)");
  Edit(b, "author", U"Frank Herbert");
  EXPECT_EQ(Held(a, 1).Authors, std::vector<std::string>{"Someone"});  // not looked yet
  Idle(a);
  Idle(b);
  for (Harness* h : {&a, &b}) {
    EXPECT_EQ(Held(*h, 1).Title, "Dune (A edit)");
    EXPECT_EQ(Held(*h, 1).Authors, std::vector<std::string>{"Frank Herbert"});
    EXPECT_EQ(h->ErrorShown(), "");
  }
  EXPECT_EQ(shared.Books()[0].Title, "Dune (A edit)");
  EXPECT_EQ(shared.Books()[0].Authors, std::vector<std::string>{"Frank Herbert"});
  // A's pane (still on the book) shows B's author.
  EXPECT_THAT(a.Picture(), HasSubstr("Frank Herbert"));
  // Nothing new: one query, nothing drawn.
  const std::size_t looks = shared.Looks();
  const int shows = a.Memory().Shows();
  Idle(a);
  EXPECT_EQ(shared.Looks(), looks + 1);
  EXPECT_EQ(a.Memory().Shows(), shows);
}

// Both edit the title: the second save asks; each answer leaves the store and both lists agreed.
TEST_F(ShareTest, BothEditTheSameFieldTheSecondIsAsked) {
  struct Case {
    const char* name;
    int key;
    char32_t rune;
    const char* stored;  // the title held in the end
    UIState ui;          // B's state after the answer
  };
  const Case cases[] = {
      {"keep mine", key::Rune, U'k', "Dune (B)", IN_BOOK},
      {"take theirs", key::Rune, U't', "Dune (A edit)", IN_BOOK},
      {"back to editing", key::Escape, 0, "Dune (A edit)", IN_EDIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartBoth(Library());
    Edit(a, "author", U"Herbert");  // another field: it comes along whatever the answer
    Edit(a, "title", U"Dune (A edit)");
    Edit(b, "title", U"Dune (B)");
    ASSERT_EQ(b.UI(), IN_CONFLICT) << b.ErrorShown() << b.Picture();
    EXPECT_THAT(b.Picture(),
                HasSubstr("Title was changed elsewhere to \"Dune (A edit)\"; yours: \"Dune (B)\""));
    EXPECT_THAT(b.Picture(), HasSubstr("(k)eep mine"));
    EXPECT_EQ(shared.Books()[0].Title, "Dune (A edit)");  // nothing written
    b.Press(c.key, c.rune);
    EXPECT_EQ(b.UI(), c.ui);
    EXPECT_EQ(shared.Books()[0].Title, c.stored);
    EXPECT_EQ(shared.Books()[0].Authors, std::vector<std::string>{"Herbert"});
    EXPECT_EQ(Held(b, 1).Authors, std::vector<std::string>{"Herbert"});
    if (c.ui == IN_EDIT) {
      // The row still holds what was typed; saved now, it goes over theirs without a question.
      EXPECT_THAT(b.Picture(), HasSubstr("Dune (B)"));
      b.Press(key::Enter, U'\r');
      EXPECT_EQ(b.UI(), IN_BOOK);
      EXPECT_EQ(shared.Books()[0].Title, "Dune (B)");
    } else {
      EXPECT_EQ(Held(b, 1).Title, c.stored);
    }
    Idle(a);
    EXPECT_EQ(Held(a, 1).Title, shared.Books()[0].Title);
  }
}

TEST_F(ShareTest, KeepMineAsksAgainWhenTheOtherSavesAgain) {
  Edit(a, "title", U"A1");
  Edit(b, "title", U"B");
  ASSERT_EQ(b.UI(), IN_CONFLICT);
  Edit(a, "title", U"A2");
  b.Press(key::Rune, U'k');
  ASSERT_EQ(b.UI(), IN_CONFLICT);
  EXPECT_THAT(b.Picture(), HasSubstr("to \"A2\""));
  b.Press(key::Rune, U'k');
  EXPECT_EQ(shared.Books()[0].Title, "B");
}

// A status step and a lend have no row: Esc goes back where the key was typed; a long value is
// cut to fit.
TEST_F(ShareTest, ASaveWithoutARowIsAskedAboutToo) {
  const std::string longTitle(300, 'x');
  media::Book changed = shared.Books()[0];
  changed.Title = longTitle;
  changed.Status = media::NextStatus(changed.Status);
  ASSERT_TRUE(storeA.UpdateBook(shared.Books()[0], changed));
  b.Press(key::Enter, U'\r');
  const int row = media::FieldByCSV("status")->row;
  while (b.Tree().activeBookDetails->SelectedRow() < row) b.Press(key::Down);
  b.Press(key::Enter, U'\r');  // steps the status
  ASSERT_EQ(b.UI(), IN_CONFLICT);
  EXPECT_THAT(b.Picture(), HasSubstr("Status was changed elsewhere to"));
  b.Press(key::Escape);
  EXPECT_EQ(b.UI(), IN_BOOK);
  EXPECT_EQ(Held(b, 1).Title, longTitle);  // the other fields as saved elsewhere
  // Their title is cut to fit the question.
  b.Press(key::Escape);
  media::Book again = shared.Books()[0];
  again.Title = longTitle + "y";
  ASSERT_TRUE(storeA.UpdateBook(shared.Books()[0], again));
  Edit(b, "title", U"Mine");
  ASSERT_EQ(b.UI(), IN_CONFLICT);
  EXPECT_THAT(b.Picture(), HasSubstr("xxx…\"; yours: \"Mine\""));
  b.Press(key::Rune, U't');
  EXPECT_EQ(Held(b, 1).Title, longTitle + "y");
  b.Press(key::Escape);
  ASSERT_EQ(b.UI(), IN_MENU);
  // A lend meets A's lend of the same book.
  media::Book lent = shared.Books()[0];
  media::Loan loan;
  loan.Borrower = "Anna";
  loan.Lent = *media::ParseDate("2026-12-01");
  lent.Loans.push_back(loan);
  ASSERT_TRUE(storeA.UpdateBook(shared.Books()[0], lent));
  b.Press(key::Rune, U'l');
  ASSERT_EQ(b.UI(), IN_LEND);
  b.Type(U"Ben");
  b.Press(key::Enter, U'\r');
  ASSERT_EQ(b.UI(), IN_CONFLICT);
  EXPECT_THAT(b.Picture(), HasSubstr("Anna"));
  b.Press(key::Escape);
  EXPECT_EQ(b.UI(), IN_MENU);
  EXPECT_EQ(Held(b, 1).Loans, lent.Loans);
}

TEST_F(ShareTest, TheBookDeletedMeanwhileIsSaidAndLeaves) {
  ASSERT_TRUE(storeA.DeleteBook(1));
  OpenRow(b, "title");
  b.Type(U"!");
  b.Press(key::Enter, U'\r');
  EXPECT_NE(b.ErrorShown(), "");
  b.Press(key::Enter, U'\r');
  EXPECT_EQ(b.UI(), IN_MENU);
  EXPECT_THAT(b.Listed(), ElementsAre("Emma", "Ulysses"));
}

// B deletes books A shows: they leave A's list, its selection stays on its book, or takes the
// row of the one gone, inside the list.
TEST_F(ShareTest, BooksDeletedElsewhereLeaveTheListTheSelectionInsideIt) {
  a.Press(key::Down);  // Emma
  ASSERT_TRUE(storeB.DeleteBook(1));
  Idle(a);
  EXPECT_THAT(a.Listed(), ElementsAre("Emma", "Ulysses"));
  EXPECT_EQ(a.Tree().titles->SelectedID(), 2);
  EXPECT_EQ(Shown(a), "Emma");
  a.Press(key::Down);  // Ulysses, the last
  ASSERT_TRUE(storeB.DeleteBook(3));
  Idle(a);
  EXPECT_THAT(a.Listed(), ElementsAre("Emma"));
  EXPECT_EQ(a.Tree().titles->Selected(), 0);
  EXPECT_EQ(Shown(a), "Emma");
  ASSERT_TRUE(storeB.DeleteBook(2));
  Idle(a);
  EXPECT_TRUE(a.Listed().empty());
  EXPECT_EQ(Shown(a), "");
  EXPECT_TRUE(GetCollection(a.state).CheckInvariants());
}

// The pane A is in loses its book: A is back in the list.
TEST_F(ShareTest, ThePaneLosesItsBookBackToTheList) {
  a.Press(key::Enter, U'\r');
  ASSERT_EQ(a.UI(), IN_BOOK);
  ASSERT_TRUE(storeB.DeleteBook(1));
  Idle(a);
  EXPECT_EQ(a.UI(), IN_MENU);
  EXPECT_EQ(Shown(a), "Emma");
}

// The help over the pane gives the pane back as it was: the look waits for it to close.
TEST_F(ShareTest, ALookWaitsWhileTheHelpIsOverThePane) {
  a.Press(key::Enter, U'\r');
  a.Press(key::Rune, U'?');
  ASSERT_EQ(a.UI(), IN_HELP);
  ASSERT_TRUE(storeB.DeleteBook(1));
  Idle(a);
  EXPECT_EQ(a.UI(), IN_HELP);
  EXPECT_EQ(Shown(a), "Dune");
  a.Press(key::Escape);
  ASSERT_EQ(a.UI(), IN_BOOK);
  Idle(a);
  EXPECT_EQ(a.UI(), IN_MENU);
  EXPECT_EQ(Shown(a), "Emma");
}

TEST_F(ShareTest, AnImportElsewhereIsListedAfterTheNextLook) {
  std::vector<media::Book> books(2);
  books[0].Title = "Anna Karenina";
  books[1].Title = "Beloved";
  database::BatchResult result;
  storeA.OpenGroup(changelog::ChangeKind::Import, "more.csv");
  ASSERT_TRUE(storeA.AddBooks(books, result, {}));
  storeA.CloseGroup();
  EXPECT_THAT(b.Listed(), ElementsAre("Dune", "Emma", "Ulysses"));
  Idle(b);
  EXPECT_THAT(b.Listed(), ElementsAre("Dune", "Emma", "Ulysses", "Anna Karenina", "Beloved"));
  EXPECT_EQ(Shown(b), "Dune");
}

// What B types stays as typed while A changes the book; B's pane takes A's values once the row
// is closed.
TEST_F(ShareTest, ABookOpenForEditingIsNotChangedUnderTheTyping) {
  OpenRow(b, "title");
  b.Type(U" typed");
  Edit(a, "author", U"Herbert");
  Edit(a, "title", U"Dune (A edit)");
  Idle(b);
  EXPECT_EQ(b.UI(), IN_EDIT);
  EXPECT_THAT(b.Row(1), HasSubstr("Title: Dune typed"));
  EXPECT_THAT(b.Picture(), Not(HasSubstr("Herbert")));
  b.Press(key::Escape);  // closes the row unsaved
  Idle(b);
  EXPECT_EQ(Held(b, 1).Title, "Dune (A edit)");
  EXPECT_THAT(b.Picture(), HasSubstr("Herbert"));
  EXPECT_THAT(b.Picture(), HasSubstr("Dune (A edit)"));
}

TEST_F(ShareTest, ALookThatFailsIsQuietAndMadeAgain) {
  Idle(b);  // the log pruned
  Edit(a, "title", U"Dune (A edit)");
  shared.FailNext("the server went away");
  Idle(b);
  EXPECT_EQ(b.ErrorShown(), "");
  EXPECT_EQ(Held(b, 1).Title, "Dune");
  Idle(b);
  EXPECT_EQ(Held(b, 1).Title, "Dune (A edit)");
}

// Ctrl-L reads every book again: a change no log row tells of shows, the order, the filter and
// the selected book kept.
TEST_F(ShareTest, CtrlLReadsTheWholeCollectionAgain) {
  b.Press(key::Rune, U's');  // by title
  b.Press(key::Rune, U'S');  // backwards: Ulysses, Emma, Dune (selected)
  b.Press(key::Up);          // Emma
  shared.BooksBehindTheLog()[1].Title = "Emma (changed)";
  shared.BooksBehindTheLog().erase(shared.BooksBehindTheLog().begin() + 2);  // Ulysses
  Idle(b);
  EXPECT_EQ(Held(b, 2).Title, "Emma");  // no row: not seen
  b.Press('L' & 0x1F, 'L' & 0x1F);
  EXPECT_THAT(b.Listed(), ElementsAre("Emma (changed)", "Dune"));
  EXPECT_EQ(b.Tree().titles->SelectedID(), 2);
  EXPECT_EQ(GetCollection(b.state).CurrentOrder(), collection::Order::Title);
  EXPECT_TRUE(GetCollection(b.state).Reversed());
  // The look goes on from the log's end as read.
  Edit(a, "title", U"Dune (A edit)");
  Idle(b);
  EXPECT_EQ(Held(b, 1).Title, "Dune (A edit)");
}

// A read that fails leaves the collection as it was, the error said.
TEST_F(ShareTest, CtrlLThatFailsKeepsTheList) {
  b.Press(key::Enter, U'\r');  // the book pane: Ctrl-L is one of its keys too
  shared.FailNext("the server went away");
  b.Press('L' & 0x1F, 'L' & 0x1F);
  EXPECT_EQ(b.ErrorShown(), "the server went away");
  b.Press(key::Enter, U'\r');
  EXPECT_THAT(b.Listed(), ElementsAre("Dune", "Emma", "Ulysses"));
  EXPECT_EQ(b.UI(), IN_BOOK);
  EXPECT_EQ(b.Tree().messagePopup->Visible(), false);
  // The book the pane holds gone, the pane goes back to the list.
  ASSERT_TRUE(storeA.DeleteBook(1));
  b.Press('L' & 0x1F, 'L' & 0x1F);
  EXPECT_EQ(b.UI(), IN_MENU);
  EXPECT_THAT(b.Listed(), ElementsAre("Emma", "Ulysses"));
  EXPECT_EQ(Shown(b), "Emma");
}

// While the delete question is open the list stays as asked about; the answer finds the book
// gone and has nothing left to do.
TEST_F(ShareTest, ALookWaitsWhileTheDeleteQuestionIsOpen) {
  a.Press(key::Rune, U'd');
  ASSERT_TRUE(storeB.DeleteBook(1));
  const std::size_t looks = shared.Looks();
  Idle(a);
  EXPECT_EQ(shared.Looks(), looks);
  EXPECT_THAT(a.Listed(), ElementsAre("Dune", "Emma", "Ulysses"));
  a.Press(key::Rune, U'y');
  EXPECT_EQ(a.ErrorShown(), "");
  EXPECT_THAT(a.Listed(), ElementsAre("Emma", "Ulysses"));
  EXPECT_EQ(Shown(a), "Emma");
}

// The delete question answered yes deletes the book as shown; changed since, it asks again.
TEST_F(ShareTest, DeletingABookChangedElsewhereAsksAgain) {
  a.Press(key::Rune, U'd');
  ASSERT_EQ(a.UI(), IN_DELETE);
  Edit(b, "title", U"Dune (B)");
  a.Press(key::Rune, U'y');
  ASSERT_EQ(a.UI(), IN_DELETE);
  EXPECT_THAT(a.Picture(), HasSubstr("was changed elsewhere since it was shown"));
  EXPECT_EQ(Held(a, 1).Title, "Dune (B)");
  EXPECT_EQ(shared.Books().size(), 3U);
  a.Press(key::Rune, U'y');
  EXPECT_EQ(a.UI(), IN_MENU);
  EXPECT_THAT(a.Listed(), ElementsAre("Emma", "Ulysses"));
  EXPECT_EQ(shared.Books().size(), 2U);
  // Deleted elsewhere already: it leaves the list, no error.
  a.Press(key::Rune, U'd');
  ASSERT_TRUE(storeB.DeleteBook(2));
  a.Press(key::Rune, U'y');
  EXPECT_EQ(a.ErrorShown(), "");
  EXPECT_THAT(a.Listed(), ElementsAre("Ulysses"));
}

// The first idle steps prune the log until nothing is left to prune; never before.
TEST_F(ShareTest, TheFirstIdleStepsPruneTheLog) {
  shared.SetNow("2024-01-01 10:00:00");
  for (int i = 0; i < 1003; ++i) {
    ASSERT_TRUE(storeB.UpdateBook(shared.Books()[2], [&] {
      media::Book x = shared.Books()[2];
      x.Title = "U" + std::to_string(i);
      return x;
    }()));
  }
  shared.SetNow("2026-12-20 14:03:05");
  const std::size_t rows = shared.Log().size();
  Instance storeC{shared, "C"};
  Harness c;
  c.UseStore(storeC);
  c.StartFromStore();
  EXPECT_EQ(shared.Log().size(), rows);
  Idle(c);
  EXPECT_EQ(shared.Log().size(), rows - 3);
}

// The loop takes an idle step each time nothing comes within the wait's limit, and none while
// keys come.
class IdleScreen final : public term::ForwardingScreen<Event> {
 public:
  using ForwardingScreen::ForwardingScreen;
  bool WaitForEvent(std::chrono::milliseconds limit) override {
    EXPECT_EQ(limit, App::kIdleAfter);
    // The first frame's event, two quiet waits, then q.
    if (++waits == 4) inner.InjectKey(key::Rune, U'q');
    return inner.WaitForEvent(limit);
  }
  int waits = 0;
};

TEST(IdleLoopTest, NothingTypedWithinTheLimitIsAnIdleStep) {
  IdleScreen screen(80, 24);
  database::MemoryStore store(Library());
  State state;
  const auto end = RunMainLoop(screen, state, store);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, LoopEnd::Quit);
  EXPECT_EQ(screen.waits, 4);
  EXPECT_EQ(store.Looks(), 2U);
}

TEST(IdleLoopTest, TheHelpNamesTheNewKeys) {
  for (const UIState s : {IN_MENU, IN_BOOK, IN_FILTER}) {
    EXPECT_THAT(HelpLines(KeyBindings(s)),
                testing::Contains(testing::AllOf(testing::StartsWith("Ctrl-L "),
                                                 HasSubstr("draw the screen anew"))))
        << s;
  }
  const auto conflict = HelpLines(KeyBindings(IN_CONFLICT));
  EXPECT_THAT(conflict, ElementsAre(HasSubstr("k "), HasSubstr("t "), HasSubstr("Esc ")));
}

}  // namespace
}  // namespace tomekit::app
