// u, Ctrl-R and the history on the in-memory screen and store: an edit, a new book, a delete and an
// import taken back and made again, the list patched, the words on the edge, the history's lines
// and u in it, and a refusal behind another user's change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/history_popup.h"
#include "app/main_loop.h"
#include "app/state.h"
#include "database/memory_store.h"

namespace tomekit::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
namespace key = term::key;

// Ctrl with a letter arrives as the letter's low five bits: 'R' is 0x52, so Ctrl-R is 0x12, and
// 'U', 0x55, gives 0x15.
constexpr int kCtrlR = 'R' & 0x1F;
constexpr int kCtrlU = 'U' & 0x1F;

std::vector<media::Book> Library() {
  std::vector<media::Book> books(2);
  books[0].ID = 1;
  books[0].Title = "Dune";
  books[0].Tags = {"sf"};
  books[1].ID = 2;
  books[1].Title = "Emma";
  return books;
}

class UndoFlowTest : public ::testing::Test {
 public:
  void SetUp() override { Start(130, 30); }
  void TearDown() override {
    // The error code overload keeps a failed removal from throwing out of TearDown. dir stays
    // empty in tests that import nothing.
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
  // Also called again inside a test for another screen size. The store pointer is taken anew each
  // time, and the store and the list start from equal copies of the library.
  void Start(std::int64_t w, std::int64_t height) {
    h.UseScreen(w, height);
    store = &h.StoreHolding(Library());
    h.Start(Library());
  }
  void Press(int code, char32_t rune = 0) { h.Press(code, rune); }
  void Rune(char32_t r) { h.Press(key::Rune, r); }
  // The selected book's title typed anew and saved, back in the list.
  void Retitle(std::u32string_view title) {
    // The first Enter goes from the list to the book, the second opens the selected row for
    // typing. Ctrl-U then empties the field, so the new title replaces the old one. The last Enter
    // saves, and Escape leads back to the list.
    Press(key::Enter, U'\r');
    Press(key::Enter, U'\r');
    Press(kCtrlU, kCtrlU);
    h.Type(title);
    Press(key::Enter, U'\r');
    Press(key::Escape);
    ASSERT_EQ(h.UI(), IN_MENU);
  }
  std::string Picture() { return h.Picture(); }
  // A file of three books, imported through the popup.
  void Import() {
    // The process ID and the test's name keep tests running at the same time out of each other's
    // directories.
    dir = std::filesystem::temp_directory_path() /
          ("tomekit-undo-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    // The file's name is part of the expected text: the undo question and its message both repeat
    // it.
    const std::string path = (dir / "goodreads_library_export.csv").string();
    // The stream is a temporary, closed at the end of this statement, so the rows are written out
    // before the popup reads the file.
    std::ofstream(path, std::ios::binary) << "title,author\nWalden,Thoreau\nUlysses,Joyce\n"
                                             "Middlemarch,Eliot\n";
    Rune(U'i');
    h.Tree().fileSelector->SetText(path);
    Press(key::Enter, U'\r');
    ASSERT_EQ(h.UI(), IN_MENU);
    // The library's two books and the three from the file.
    ASSERT_EQ(h.Stored().size(), 5U);
  }

  test_support::AppHarness<> h;
  database::MemoryStore* store = nullptr;
  std::filesystem::path dir;
};

TEST_F(UndoFlowTest, UAfterAnEditAndCtrlRAgain) {
  Retitle(U"Dune Messiah");
  ASSERT_THAT(h.Stored(), ElementsAre("Dune Messiah", "Emma"));
  Rune(U'u');
  EXPECT_THAT(h.Stored(), ElementsAre("Dune", "Emma"));
  EXPECT_THAT(h.Listed(), ElementsAre("Dune", "Emma"));
  EXPECT_THAT(Picture(), HasSubstr("undone: Title Dune Messiah → Dune"));
  // The details follow the book.
  EXPECT_EQ(h.Tree().activeBookDetails->Book()->Title, "Dune");
  Press(kCtrlR, kCtrlR);
  EXPECT_THAT(h.Listed(), ElementsAre("Dune Messiah", "Emma"));
  EXPECT_THAT(Picture(), HasSubstr("redone: Title Dune → Dune Messiah"));
  // The one undone change has been made again, so a second Ctrl-R finds nothing left and only says
  // so.
  Press(kCtrlR, kCtrlR);
  EXPECT_THAT(Picture(), HasSubstr("nothing to redo"));
}

TEST_F(UndoFlowTest, UAfterNAndAfterD) {
  Rune(U'n');
  h.Type(U"Walden");
  Press(key::Enter, U'\r');
  Press(key::Escape);
  Press(key::Escape);
  ASSERT_EQ(h.UI(), IN_MENU);
  ASSERT_THAT(h.Listed(), ElementsAre("Dune", "Emma", "Walden"));
  Rune(U'u');
  EXPECT_THAT(h.Listed(), ElementsAre("Dune", "Emma"));
  EXPECT_THAT(Picture(), HasSubstr("undone: added Walden"));

  // Emma deleted with the selection on it: the undo puts it back, selected where it was.
  Press(key::Down);
  Rune(U'd');
  Rune(U'y');
  ASSERT_THAT(h.Listed(), ElementsAre("Dune"));
  Rune(U'u');
  EXPECT_THAT(h.Listed(), ElementsAre("Dune", "Emma"));
  // Comparing the encoded books checks more than the title: the book put back has to encode just
  // like the original. It is also last in the store again, as before the delete.
  EXPECT_EQ(changelog::EncodeBook(store->Books().back()), changelog::EncodeBook(Library()[1]));
  EXPECT_THAT(Picture(), HasSubstr("undone: deleted Emma"));
  // Ctrl-R deletes it again; the undone add went from the stack with the delete.
  Press(kCtrlR, kCtrlR);
  EXPECT_THAT(h.Listed(), ElementsAre("Dune"));
  Press(kCtrlR, kCtrlR);
  EXPECT_THAT(Picture(), HasSubstr("nothing to redo"));
}

TEST_F(UndoFlowTest, AnImportAsksFirst) {
  Import();
  Rune(U'u');
  ASSERT_EQ(h.UI(), IN_UNDO);
  EXPECT_THAT(Picture(),
              HasSubstr("Undo the import of 3 books from goodreads_library_export.csv?"));
  // Saying no drops the pending change but leaves the undo stack alone, so the next u asks about
  // the same import again. Escape below does the same.
  Rune(U'n');
  EXPECT_EQ(h.UI(), IN_MENU);
  EXPECT_EQ(h.Listed().size(), 5U);
  Rune(U'u');
  Press(key::Escape);
  EXPECT_EQ(h.UI(), IN_MENU);
  EXPECT_EQ(h.Listed().size(), 5U);
  Rune(U'u');
  Rune(U'y');
  EXPECT_EQ(h.UI(), IN_MENU);
  EXPECT_THAT(h.Listed(), ElementsAre("Dune", "Emma"));
  EXPECT_THAT(Picture(),
              HasSubstr("undone: the import of 3 books from goodreads_library_export.csv"));
  // Redo asks no question, even for an import: the three books are back at once beside the first
  // two.
  Press(kCtrlR, kCtrlR);
  EXPECT_EQ(h.Listed().size(), 5U);
}

TEST_F(UndoFlowTest, RefusalShownAndNothingChanged) {
  Retitle(U"Dune Messiah");
  // The store now records changes under another user's name, and the fixed time is the one the
  // refusal has to show, as 12-20 14:05.
  store->SetWho("anna@localhost");
  store->SetNow("2026-12-20 14:05:00");
  media::Book before = store->Books().front();
  media::Book after = before;
  after.Title = "Dune (A edit)";
  ASSERT_TRUE(store->UpdateBook(before, after).has_value());
  // Back to the first name before u is pressed, so that the title change to be undone is the
  // user's own and the one on top of it is not.
  store->SetWho("tester@localhost");
  Rune(U'u');
  EXPECT_THAT(
      Picture(),
      HasSubstr("not undone: anna@localhost changed Title of Dune (A edit) at 12-20 14:05"));
  // Putting "Dune" back would have overwritten the other user's title, so the undo is refused and
  // that title stays.
  EXPECT_THAT(h.Stored(), ElementsAre("Dune (A edit)", "Emma"));
}

TEST_F(UndoFlowTest, HistoryAtEachSizeAndUInIt) {
  for (const auto& [w, height] : {std::pair{80, 24}, std::pair{200, 60}}) {
    SCOPED_TRACE(w);
    // Replaces what SetUp started, so each size begins with both books and a log without the
    // previous round's changes.
    Start(w, height);
    Retitle(U"Dune Messiah");
    Press(key::Down);
    Rune(U'd');
    Rune(U'y');
    Rune(U'h');
    ASSERT_EQ(h.UI(), IN_HISTORY);
    const std::string pic = Picture();
    EXPECT_THAT(pic, HasSubstr("12-20 14:03 tester@localhost: deleted Emma"));
    EXPECT_THAT(pic, HasSubstr("12-20 14:03 tester@localhost: Dune Messiah: Title Dune → Dune"));
    EXPECT_THAT(pic, HasSubstr("(u)"));
    // The older line selected and taken back: the later delete of another book is no obstacle.
    Press(key::Down);
    // This goes by the selected line and not by the top of the undo stack, which would be the
    // delete. Only newer lines that revert this very change could stop it, and the delete does
    // not.
    Rune(U'u');
    // A change undone from the history leaves the history open. Its lines are read again, so the
    // undo itself now stands at the top.
    EXPECT_EQ(h.UI(), IN_HISTORY);
    EXPECT_THAT(h.Listed(), ElementsAre("Dune"));
    EXPECT_EQ(store->Books().front().Title, "Dune");
    EXPECT_THAT(Picture(), HasSubstr("undid Dune: Title Dune → Dune"));
    // Taken back already.
    Press(key::End);
    // End selects the oldest line, the title change, now below the undo and the delete. The search
    // through the newer lines finds the undo that reverts it, and so refuses a second one.
    Rune(U'u');
    EXPECT_THAT(Picture(), HasSubstr("undone already"));
    Rune(U'q');
    EXPECT_EQ(h.UI(), IN_MENU);
    EXPECT_FALSE(h.Tree().historyPopup->Visible());
    EXPECT_THAT(Picture(), Not(HasSubstr("history")));
  }
}

TEST_F(UndoFlowTest, HistoryScrollsAndReadsOlderPages) {
  Start(80, 24);
  // 130 changes are more than one history page of 100, so opening the history cannot read them
  // all. Each round starts from the book as stored, which makes the years a chain: empty to 1900,
  // 1900 to 1901, up to 2029.
  for (int i = 0; i < 130; ++i) {
    media::Book before = store->Books().back();
    media::Book after = before;
    after.Year = std::to_string(1900 + i);
    ASSERT_TRUE(store->UpdateBook(before, after).has_value());
  }
  Rune(U'h');
  // The newest change comes first: the last round has i = 129, and 1900 + 129 is 2029.
  EXPECT_THAT(Picture(), HasSubstr("Emma: Year 2028 → 2029"));
  EXPECT_THAT(Picture(), HasSubstr("▼"));
  EXPECT_THAT(Picture(), Not(HasSubstr("▲")));
  Press(key::End);
  // End reads on until a page comes back short: 100 lines are held already, and the next page
  // brings the last 30.
  EXPECT_EQ(h.Tree().historyList->Lines().Count(), 130);
  // The oldest change started from an empty year, hence the two spaces before the arrow.
  EXPECT_THAT(Picture(), HasSubstr("Emma: Year  → 1900"));
  EXPECT_THAT(Picture(), HasSubstr("▲"));
  Press(key::Home);
  EXPECT_THAT(Picture(), Not(HasSubstr("▲")));
  Press(key::PageDown);
  Press(key::PageUp);
  Press(key::Escape);
  EXPECT_EQ(h.UI(), IN_MENU);
}

TEST_F(UndoFlowTest, HelpNamesTheKeys) {
  Rune(U'?');
  EXPECT_THAT(Picture(), HasSubstr("undo your last change"));
  EXPECT_THAT(Picture(), HasSubstr("Ctrl-R"));
  Press(key::Escape);
  // The help lists the keys of the state it was opened from, so the history has to be open before
  // the second look.
  Rune(U'h');
  Rune(U'?');
  EXPECT_THAT(Picture(), HasSubstr("undo the selected change"));
  Press(key::Escape);
  // Escape closed the help alone; the history below it has the keys again.
  EXPECT_EQ(h.UI(), IN_HISTORY);
}

}  // namespace
}  // namespace tomekit::app
