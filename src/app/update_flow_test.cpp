// The duplicates question's "(u)pdate them", on the in-memory screen and store: the books of a
// file held already take the file's values, the others are added.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/main_loop.h"
#include "app/state.h"
#include "database/memory_store.h"

namespace tomekit::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
namespace key = term::key;

constexpr media::Date kMarch{2021, 3, 1};

std::vector<media::Book> Held() {
  std::vector<media::Book> books(2);
  books[0].ID = 1;
  books[0].Title = "Dune";
  books[0].Authors = {"Frank Herbert"};
  books[0].ISBN13 = "9780441172719";
  books[0].Publisher = "Chilton";
  books[0].Year = "1965";
  books[0].Owned = false;  // a wish
  books[0].Rating = 16;
  books[0].Tags = {"sf"};
  books[0].Readings = {{kMarch, {}}};
  books[1].ID = 2;
  books[1].Title = "Emma";
  books[1].Authors = {"Jane Austen"};
  return books;
}

// Dune is held (by its ISBN) and Emma (by title and author); Ulysses is not. The file has no
// column of Owned: Dune stays a wish.
constexpr const char* kFile =
    "title,author,isbn-13,publisher,year,signed\n"
    "Dune (1965),Frank Herbert,978-0-441-17271-9,Ace,,yes\n"
    "emma,JANE AUSTEN,,Penguin,1815,no\n"
    "Ulysses,James Joyce,,,1922,no\n";

class UpdateFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("tomekit-update-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    ASSERT_EQ(setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1), 0);
    path = (dir / "again.csv").string();
    std::ofstream(path, std::ios::binary) << kFile;
  }
  void TearDown() override {
    unsetenv("XDG_STATE_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  void Start(std::int64_t w = 80, std::int64_t height = 24) {
    h.UseScreen(w, height);
    store = &h.StoreHolding(Held());
    h.Start(Held(), dir.string());
    app = &h.Application();
  }
  // The popup opened, the file's path in it, Enter.
  void Import() {
    h.Press(key::Rune, U'i');
    app->Tree().fileSelector->SetText(path);
    h.Press(key::Enter, U'\r');
  }
  std::string Screen() { return h.Memory().ToString(); }

  test_support::AppHarness<> h;
  State& state = h.state;
  database::MemoryStore* store = nullptr;
  App* app = nullptr;
  std::filesystem::path dir;
  std::string path;
};

TEST_F(UpdateFlowTest, TheQuestionOffersTheUpdateAtEveryWidthAndEscImportsNothing) {
  struct Case {
    std::int64_t w, h;
    std::string hints;  // the question's key hints as its bottom edge shows them
  };
  const std::vector<Case> cases = {
      {80, 24, "(s)kip them (a)dd anyway (u)pdate them (esc) cancel"},
      {40, 12, "(u) (esc)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    Start(c.w, c.h);
    Import();
    EXPECT_EQ(GetUIState(state), IN_DUPLICATES);
    EXPECT_THAT(Screen(), HasSubstr("2 of 3 books are already"));
    EXPECT_THAT(Screen(), HasSubstr(c.hints));
    h.Press(key::Escape);
    EXPECT_EQ(GetUIState(state), IN_IMPORT);
    EXPECT_EQ(store->Books(), Held());
    h.Press(key::Escape);
    EXPECT_EQ(GetUIState(state), IN_MENU);
  }
}

TEST_F(UpdateFlowTest, UpdateGivesTheHeldBooksTheFilesValuesAndAddsTheOthers) {
  Start();
  Import();
  h.Press(key::Rune, U'u');
  EXPECT_EQ(GetUIState(state), IN_MENU);
  EXPECT_THAT(h.Memory().Row(23), HasSubstr("again.csv: 3 read, 1 stored, 2 updated"));
  ASSERT_EQ(store->Books().size(), 3U);
  media::Book dune = Held()[0];
  dune.Title = "Dune (1965)";
  dune.Publisher = "Ace";  // replaced; the year the file leaves empty kept
  dune.Signed = true;      // the file has the column; it has none of Owned
  EXPECT_EQ(store->Books()[0], dune);
  media::Book emma = Held()[1];
  emma.Title = "emma";
  emma.Authors = {"JANE AUSTEN"};
  emma.Publisher = "Penguin";
  emma.Year = "1815";
  EXPECT_EQ(store->Books()[1], emma);
  EXPECT_EQ(store->Books()[2].Title, "Ulysses");
  // The collection holds what the store does; the list and the pane show it.
  for (const media::Book& b : store->Books()) EXPECT_EQ(GetCollection(state).Find(b.ID), b);
  EXPECT_THAT(h.Listed(), ElementsAre("Dune (1965)", "emma", "Ulysses"));
  EXPECT_THAT(Screen(), HasSubstr("Publisher: Ace"));
  EXPECT_THAT(Screen(), Not(HasSubstr("Chilton")));
}

// A store whose server refuses the change of one book, as a value too long for its column.
class RefusingStore : public database::MemoryStore {
 public:
  using MemoryStore::MemoryStore;
  Status UpdateBook(const media::Book& before, const media::Book& after) override {
    refused_ = after.ID == refuseID;
    if (refused_) return Fail("Data too long for column 'publisher' at row 1");
    return MemoryStore::UpdateBook(before, after);
  }
  [[nodiscard]] bool Refused() const override { return refused_; }

  std::int64_t refuseID = 0;

 private:
  bool refused_ = false;
};

// A change the server refuses is told with its line among the refused rows; the others are
// updated. A store that fails ends the import, and the collection is what the store holds.
TEST_F(UpdateFlowTest, ARefusedOrFailedUpdateLeavesTheCollectionAsStored) {
  RefusingStore refusing(Held());
  refusing.refuseID = 1;
  h.UseStore(refusing);
  h.Start(Held(), dir.string());
  app = &h.Application();
  Import();
  h.Press(key::Rune, U'u');
  EXPECT_THAT(h.ErrorShown(), HasSubstr("line 2: Data too long for column 'publisher'"));
  EXPECT_EQ(refusing.Books()[0], Held()[0]);
  EXPECT_EQ(refusing.Books()[1].Publisher, "Penguin");
  EXPECT_EQ(GetCollection(state).Find(1), Held()[0]);
  EXPECT_EQ(GetCollection(state).Find(2), refusing.Books()[1]);
  EXPECT_THAT(app->Tree().status->Text(), HasSubstr("3 read, 1 stored, 1 updated, 1 refused"));

  Start();
  Import();
  store->FailNext("the server went away");
  h.Press(key::Rune, U'u');
  EXPECT_THAT(h.ErrorShown(), HasSubstr("the server went away"));
  EXPECT_EQ(store->Books(), Held());
  for (const media::Book& b : store->Books()) EXPECT_EQ(GetCollection(state).Find(b.ID), b);
}

}  // namespace
}  // namespace tomekit::app
