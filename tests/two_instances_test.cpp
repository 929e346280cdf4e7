// Two instances of the program on one database, each with its own screen, state and store
// connection, against the private MariaDB server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_test_support.h"
#include "app/main_loop.h"
#include "app/state.h"
#include "database/mysql.h"
#include "term/memory_screen.h"
#include "test_db.h"

namespace tomekit::app {
namespace {

namespace key = term::key;

// One instance, started over what the store holds, as start-up does.
struct Instance {
  explicit Instance(std::unique_ptr<database::MySQL> s) : store(std::move(s)) {
    h.UseStore(*store);
    h.StartFromStore();
  }
  void Press(int code, char32_t rune = 0) { h.Press(code, rune); }
  void Type(std::u32string_view text) { h.Type(text); }
  std::string ErrorShown() { return h.ErrorShown(); }
  // The idle step, as the loop takes it when nobody types, and the turns it makes.
  void Idle() {
    h.Application().Idle();
    EXPECT_EQ(h.Settle(), std::nullopt);
  }
  [[nodiscard]] media::Book Held(std::int64_t id) {
    return GetCollection(h.state).Find(id).value_or(media::Book{});
  }
  // The row opened in the selected book's pane (the list's book entered first), emptied, typed,
  // saved.
  void Edit(int row, std::u32string_view text) {
    if (h.UI() == IN_MENU) Press(key::Enter);
    while (h.Tree().activeBookDetails->SelectedRow() < row) Press(key::Down);
    while (h.Tree().activeBookDetails->SelectedRow() > row) Press(key::Up);
    Press(key::Enter);
    Press('U' & 0x1F, 'U' & 0x1F);
    Type(text);
    Press(key::Enter, U'\r');
  }

  std::unique_ptr<database::MySQL> store;
  test_support::AppHarness<> h;
};

class TwoInstancesTest : public testdb::DatabaseTest {};

// Both loaded the book; the first renames it, then the second, which still shows the old title,
// edits its authors. The row keeps both changes.
TEST_F(TwoInstancesTest, AnEditFromAStaleCopyKeepsTheOtherInstancesChange) {
  auto setup = NewMigratedStore();
  ASSERT_TRUE(setup);
  media::Book dune;
  dune.Title = "Dune";
  dune.Authors = {"Frank Herbert"};
  ASSERT_TRUE(setup->AddBook(dune));
  Instance first(NewStore());
  Instance second(NewStore());

  first.Press(key::Enter);  // the book pane, the Title row selected
  first.Press(key::Enter);  // the row opens with the cursor after its text
  first.Type(U" Messiah");
  first.Press(key::Enter, U'\r');
  EXPECT_EQ(first.ErrorShown(), "");
  EXPECT_EQ(Value("SELECT title FROM books"), "Dune Messiah");

  second.Press(key::Enter);
  second.Press(key::Down);  // Authors
  second.Press(key::Enter);
  second.Type(U"; Brian Herbert");
  second.Press(key::Enter, U'\r');
  EXPECT_EQ(second.ErrorShown(), "");
  EXPECT_EQ(Value("SELECT CONCAT(title, ' by ', authors) FROM books"),
            "Dune Messiah by Frank Herbert;Brian Herbert");
}

// Each sees the other's change at its next idle step; the same field saved by both asks the
// second, and its answer is what the table keeps.
TEST_F(TwoInstancesTest, EachSeesTheOthersChangesAndTheSecondSaveOfAFieldAsks) {
  auto setup = NewMigratedStore();
  ASSERT_TRUE(setup);
  media::Book dune;
  dune.Title = "Dune";
  dune.Authors = {"Frank Herbert"};
  const auto id = setup->AddBook(dune);
  ASSERT_TRUE(id);
  Instance a(NewStore());
  Instance b(NewStore());

  a.Edit(0, U"Dune (A edit)");
  b.Edit(1, U"Brian Herbert");
  a.Idle();
  b.Idle();
  for (Instance* i : {&a, &b}) {
    EXPECT_EQ(i->Held(*id).Title, "Dune (A edit)");
    EXPECT_EQ(i->Held(*id).Authors, std::vector<std::string>{"Brian Herbert"});
    EXPECT_EQ(i->ErrorShown(), "");
  }

  a.Edit(0, U"Dune (A again)");
  b.Edit(0, U"Dune (B)");
  ASSERT_EQ(b.h.UI(), IN_CONFLICT);
  EXPECT_THAT(b.h.Picture(),
              ::testing::HasSubstr(
                  "Title was changed elsewhere to \"Dune (A again)\"; yours: \"Dune (B)\""));
  b.Press(key::Rune, U'k');
  EXPECT_EQ(b.ErrorShown(), "");
  EXPECT_EQ(Value("SELECT title FROM books"), "Dune (B)");
  a.Idle();
  EXPECT_EQ(a.Held(*id).Title, "Dune (B)");
}

// A change made with the mariadb client writes no row of the log: Ctrl-L reads it.
TEST_F(TwoInstancesTest, CtrlLReadsAChangeMadeBehindTheLogsBack) {
  auto setup = NewMigratedStore();
  ASSERT_TRUE(setup);
  media::Book dune;
  dune.Title = "Dune";
  const auto id = setup->AddBook(dune);
  ASSERT_TRUE(id);
  Instance a(NewStore());
  Exec("UPDATE books SET title = 'Dune (client)'");
  a.Idle();
  EXPECT_EQ(a.Held(*id).Title, "Dune");
  a.Press('L' & 0x1F, 'L' & 0x1F);
  EXPECT_EQ(a.Held(*id).Title, "Dune (client)");
  EXPECT_EQ(a.ErrorShown(), "");
}

// An import in one is listed by the other after its next idle step; a delete leaves its list.
TEST_F(TwoInstancesTest, AnImportAndADeleteElsewhereAreSeen) {
  auto setup = NewMigratedStore();
  ASSERT_TRUE(setup);
  Instance a(NewStore());
  Instance b(NewStore());
  std::vector<media::Book> books(3);
  for (std::size_t i = 0; i < books.size(); ++i) books[i].Title = "Book " + std::to_string(i);
  database::BatchResult result;
  a.store->OpenGroup(changelog::ChangeKind::Import, "books.csv");
  ASSERT_TRUE(a.store->AddBooks(books, result, {}));
  a.store->CloseGroup();
  b.Idle();
  EXPECT_EQ(GetCollection(b.h.state).Size(), 3U);
  ASSERT_TRUE(a.store->DeleteBook(result.ids[1]));
  b.Idle();
  EXPECT_EQ(GetCollection(b.h.state).Size(), 2U);
  EXPECT_FALSE(GetCollection(b.h.state).Holds(result.ids[1]));
}

}  // namespace
}  // namespace tomekit::app
