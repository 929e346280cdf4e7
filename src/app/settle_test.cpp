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
    store = &h.StoreHolding(test_support::MakeBooks(2));
    h.Start(test_support::MakeBooks(listed));
  }
  void Press(int code, char32_t rune = 0) { h.Press(code, rune); }
  std::vector<std::string> Listed() { return h.Listed(); }
  std::vector<std::string> Stored() { return h.Stored(); }
  std::string ErrorShown() { return h.ErrorShown(); }

  test_support::AppHarness<> h;
  State& state = h.state;
  database::MemoryStore* store = nullptr;
  App& app() { return h.Application(); }
};

TEST_F(SettleTest, ABookNoLongerStoredLeavesTheListAtTheFirstChangeThatFails) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, char32_t>> keys;
    UIState after;
    const char* error;
  };
  // A delete of a book gone already has nothing left to do: no error.
  const std::vector<Case> cases = {
      {"an edit",
       {{key::Enter, U'\r'}, {key::Enter, U'\r'}, {key::Rune, U'x'}, {key::Enter, U'\r'}},
       IN_MENU,
       "no book 3"},
      {"a delete", {{key::Rune, U'd'}, {key::Rune, U'y'}}, IN_MENU, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin(3);
    Press(key::End);
    for (const auto& [code, rune] : c.keys) Press(code, rune);
    EXPECT_EQ(ErrorShown(), c.error);
    EXPECT_THAT(Listed(), ElementsAre("Book 1", "Book 2"));
    EXPECT_EQ(app().Tree().activeBookDetails->Book()->Title, "Book 2");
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
    EXPECT_EQ(app().Tree().activeBookDetails->Book()->Title, "W");
    EXPECT_EQ(GetUIState(state), IN_BOOK);
  }
}

}  // namespace
}  // namespace tomekit::app
