// After a change that failed, the list and the pane show what the store holds: a book another
// program deleted leaves the list, and a new book whose answer was lost is stored once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/main_loop.h"
#include "app/state.h"
#include "database/memory_store.h"
#include "term/memory_screen.h"

namespace tomekit::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace key = term::key;

class SettleTest : public ::testing::Test {
 public:
  // The store holds Book 1 and Book 2; the list holds the first `listed` of Book 1, 2, 3.
  void Begin(std::size_t listed) {
    app.reset();  // before the store it holds
    store = std::make_unique<database::MemoryStore>(test_support::MakeBooks(2));
    SetCollection(state, test_support::Share(test_support::MakeBooks(listed)));
    app = std::make_unique<App>(screen, state, *store, "/home/reader");
    app->FirstFrame();
    Turns();
  }
  void Turns() {
    while (screen.Pending() > 0) ASSERT_EQ(app->Turn(), std::nullopt);
  }
  void Press(int code, char32_t rune = 0) {
    screen.InjectKey(code, rune);
    Turns();
  }
  std::vector<std::string> Listed() {
    std::vector<std::string> out;
    const collection::Collection& c = GetCollection(state);
    for (std::size_t i = 0; i < c.ShownCount(); ++i) out.push_back(c.ShownAt(i).Title);
    return out;
  }
  std::vector<std::string> Stored() {
    std::vector<std::string> out;
    for (const media::Book& b : store->Books()) out.push_back(b.Title);
    return out;
  }
  std::string ErrorShown() {
    return app->Tree().errorPopup->Visible() ? app->Tree().errorMessage->Text() : "";
  }

  term::MemoryScreen<Event> screen{80, 24};
  State state;
  std::unique_ptr<database::MemoryStore> store;
  std::unique_ptr<App> app;
};

TEST_F(SettleTest, ABookNoLongerStoredLeavesTheListAtTheFirstChangeThatFails) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, char32_t>> keys;
    UIState after;
  };
  const std::vector<Case> cases = {
      {"an edit",
       {{key::Enter, U'\r'}, {key::Enter, U'\r'}, {key::Rune, U'x'}, {key::Enter, U'\r'}},
       IN_MENU},
      {"a delete", {{key::Rune, U'd'}, {key::Rune, U'y'}}, IN_MENU},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin(3);
    Press(key::End);
    for (const auto& [code, rune] : c.keys) Press(code, rune);
    EXPECT_EQ(ErrorShown(), "no book 3");
    EXPECT_THAT(Listed(), ElementsAre("Book 1", "Book 2"));
    EXPECT_EQ(app->Tree().activeBookDetails->Book()->Title, "Book 2");
    EXPECT_EQ(GetUIState(state), c.after);
  }
}

TEST_F(SettleTest, ANewBookWhoseAnswerWasLostIsStoredOnce) {
  // Read again at the next key, or, when that read fails too, found by its identifier when Enter
  // stores it again.
  for (const int readsFailing : {1, 2}) {
    SCOPED_TRACE(readsFailing);
    Begin(2);
    Press(key::Rune, U'n');
    Press(key::Rune, U'W');
    store->LoseNextAnswer(readsFailing);
    Press(key::Enter, U'\r');
    EXPECT_THAT(ErrorShown(), HasSubstr("whether the change was made is not known yet"));
    EXPECT_EQ(GetUIState(state), IN_EDIT);
    Press(key::Enter, U'\r');  // closes the popup
    Press(key::Enter, U'\r');  // the row is saved, after the book is read again
    if (readsFailing == 1) {
      EXPECT_EQ(ErrorShown(),
                "the server answers again: the new book \"W\": the book was stored after all");
    }
    EXPECT_THAT(Stored(), ElementsAre("Book 1", "Book 2", "W"));
    EXPECT_THAT(Listed(), ElementsAre("Book 1", "Book 2", "W"));
    EXPECT_EQ(app->Tree().activeBookDetails->Book()->Title, "W");
    EXPECT_EQ(GetUIState(state), IN_BOOK);
  }
}

}  // namespace
}  // namespace tomekit::app
