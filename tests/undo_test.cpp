// Undo and redo against the private MariaDB server: each kind of change taken back and made again
// across restarts (a new store and a new stack each time), an import of 1,000 books, and the
// refusal behind another connection's change.
#include "undo/undo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "changelog/log.h"
#include "database/mysql.h"
#include "media/book.h"
#include "media/test_book.h"
#include "test_db.h"

namespace tomekit::undo {
namespace {

using changelog::ChangeKind;
using ::testing::StartsWith;

class UndoStoreTest : public testdb::DatabaseTest {
 public:
  void SetUp() override {
    testdb::DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    store_ = NewMigratedStore();
    ASSERT_TRUE(store_);
  }
  // The program started again: a new connection, and a stack read from the log.
  void Restart() {
    store_ = NewMigratedStore();
    stack_ = Stack{};
  }
  std::vector<media::Book> Held() {
    auto all = store_->GetAllBooks();
    EXPECT_TRUE(all) << all.error().Message();
    return all.value_or(std::vector<media::Book>{});
  }
  media::Book Stored(media::Book b) {
    const auto id = store_->AddBook(b);
    EXPECT_TRUE(id) << id.error().Message();
    b.ID = id.value_or(0);
    auto held = store_->GetBook(b.ID);
    return held && *held ? **held : b;
  }
  Outcome Made(Result<Outcome> r) {
    EXPECT_TRUE(r) << r.error().Message();
    if (!r) return {};
    EXPECT_TRUE(r->made) << r->message;
    return *r;
  }

  std::unique_ptr<database::MySQL> store_;
  Stack stack_;
};

// Each kind made, then undone, redone and undone again, each step after a restart: the books as
// they were before and after the change, whole (tags, readings, loans).
TEST_F(UndoStoreTest, EachKindAcrossRestarts) {
  struct Case {
    const char* name;
    std::function<void(UndoStoreTest&)> change;
  };
  const std::vector<Case> cases = {
      {"edit",
       [](UndoStoreTest& t) {
         const media::Book b = t.Held().front();
         media::Book after = b;
         after.Year = "1999";
         after.Tags = {"one"};
         after.Readings.push_back({media::Date{2026, 12, 1}, {}});
         ASSERT_TRUE(t.store_->UpdateBook(b, after));
       }},
      {"add", [](UndoStoreTest& t) { t.Stored(media::test_support::FullBook()); }},
      {"delete", [](UndoStoreTest& t) { ASSERT_TRUE(t.store_->DeleteBook(t.Held().front().ID)); }},
      {"loan",
       [](UndoStoreTest& t) {
         const media::Book b = t.Held().front();
         media::Book after = b;
         // The open loan comes back, or a new one starts.
         if (!after.Loans.empty() && after.Loans.back().Open()) {
           after.Loans.back().Returned = media::Date{2026, 12, 20};
         } else {
           after.Loans.push_back({"Boris", media::Date{2026, 12, 20}, {}, {}});
         }
         ASSERT_TRUE(t.store_->UpdateBook(b, after));
       }},
      {"import with an update",
       [](UndoStoreTest& t) {
         const media::Book b = t.Held().front();
         t.store_->OpenGroup(ChangeKind::Import, "x.csv");
         std::vector<media::Book> books(3, media::test_support::FullBook());
         database::BatchResult r;
         ASSERT_TRUE(t.store_->AddBooks(books, r, {}));
         media::Book after = b;
         after.Publisher = "Ace";
         const std::pair<media::Book, media::Book> change{b, after};
         database::BatchResult u;
         ASSERT_TRUE(t.store_->UpdateBooks(std::span(&change, 1), u, {}));
         t.store_->CloseGroup();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM books");
    Restart();
    Stored(media::test_support::FullBook());
    const std::vector<media::Book> before = Held();
    c.change(*this);
    if (HasFatalFailure()) return;
    const std::vector<media::Book> after = Held();
    Restart();
    Made(Undo(*store_, stack_));
    EXPECT_EQ(Held(), before);
    Restart();
    Made(Redo(*store_, stack_));
    EXPECT_EQ(Held(), after);
    Restart();
    Made(Undo(*store_, stack_));
    EXPECT_EQ(Held(), before);
  }
}

TEST_F(UndoStoreTest, AnImportOfAThousandBooks) {
  store_->OpenGroup(ChangeKind::Import, "goodreads_library_export.csv");
  std::vector<media::Book> books(1000);
  for (std::size_t i = 0; i < books.size(); ++i) {
    books[i] = media::test_support::FullBook();
    books[i].Title = "Book " + std::to_string(i);
  }
  database::BatchResult r;
  ASSERT_TRUE(store_->AddBooks(books, r, {}));
  store_->CloseGroup();
  const std::vector<media::Book> imported = Held();
  ASSERT_EQ(imported.size(), 1000U);
  Restart();
  ASSERT_TRUE(stack_.Refresh(*store_));
  ASSERT_NE(stack_.ToUndo(), nullptr);
  EXPECT_EQ(UndoQuestion(*store_, stack_.ToUndo()->change).value(),
            "Undo the import of 1,000 books from goodreads_library_export.csv?");
  EXPECT_EQ(Made(Undo(*store_, stack_)).message,
            "undone: the import of 1,000 books from goodreads_library_export.csv");
  EXPECT_TRUE(Held().empty());
  // The undo's rows each hold a run of the books, not one.
  auto undoRows = store_->LogGroup(store_->LastLogID().value());
  ASSERT_TRUE(undoRows);
  undoRows = store_->LogGroup(undoRows->front().group);
  ASSERT_TRUE(undoRows);
  EXPECT_LT(undoRows->size(), 10U);
  for (const changelog::LogRow& r : *undoRows) EXPECT_FALSE(r.books.empty());
  Restart();
  EXPECT_EQ(Made(Redo(*store_, stack_)).books.size(), 1000U);
  EXPECT_EQ(Held(), imported);
  // The redo's rows of IDs only are taken back and made again as well.
  Restart();
  Made(Undo(*store_, stack_));
  EXPECT_TRUE(Held().empty());
  Restart();
  Made(Redo(*store_, stack_));
  EXPECT_EQ(Held(), imported);
}

// The other connection is of the same account (one stack for both): the change taken back is
// this one's own, by its first row.
TEST_F(UndoStoreTest, RefusedBehindAnotherConnectionsChange) {
  const media::Book dune = Stored(media::test_support::FullBook());
  media::Book mine = dune;
  mine.Year = "1966";
  ASSERT_TRUE(store_->UpdateBook(dune, mine));
  const auto heads = store_->LogHeads(0, 1, "");
  ASSERT_TRUE(heads && heads->size() == 1);
  const changelog::LogRow x = heads->front();
  auto other = NewMigratedStore();
  media::Book theirs = mine;
  theirs.Year = "1970";
  ASSERT_TRUE(other->UpdateBook(mine, theirs));
  const auto u = UndoChange(*store_, x, x.group);
  ASSERT_TRUE(u) << u.error().Message();
  EXPECT_FALSE(u->made);
  EXPECT_THAT(u->message, StartsWith("not undone: " + store_->Who().value() + " changed Year of"));
  auto held = store_->GetBook(dune.ID);
  ASSERT_TRUE(held && *held);
  EXPECT_EQ((*held)->Year, "1970");

  // Year back at what this change left: nothing stands in the way any more.
  ASSERT_TRUE(other->UpdateBook(theirs, mine));
  EXPECT_TRUE(Made(UndoChange(*store_, x, x.group)).made);
  held = store_->GetBook(dune.ID);
  EXPECT_EQ((*held)->Year, "2002");
}

}  // namespace
}  // namespace tomekit::undo
