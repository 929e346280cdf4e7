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

}  // namespace
}  // namespace tomekit::app
