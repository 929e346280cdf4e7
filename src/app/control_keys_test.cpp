/*
 * Runs a table of cases through a real app on an in-memory screen: each case brings the app into a
 * state, posts one control key and settles the queue. It then compares the loop's end, the UI
 * state, the error popup, the path text and the number of suspensions. Every case gets its own
 * store, harness and screen, so nothing carries over between them.
 */
#include "app/control_keys.h"

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/events.h"
#include "app/main_loop.h"
#include "database/mysql.h"
#include "term/forwarding_screen.h"
#include "term/memory_screen.h"

namespace tomekit::app {
namespace {

namespace key = term::key;

// An in-memory screen that counts the suspensions asked of it.
class SuspendCountingScreen final : public term::ForwardingScreen<Event> {
 public:
  using ForwardingScreen::ForwardingScreen;
  // Only counts; the call is not passed on to the inner screen.
  void Suspend() override { ++suspends; }

  int suspends = 0;
};

// Runs turns until the queue is empty, as the loop would; the end of the loop if one came.
std::optional<LoopEnd> Settle(SuspendCountingScreen& screen, App& app) {
  std::optional<LoopEnd> end;
  while (!end && screen.inner.Pending() > 0) end = app.Turn();
  return end;
}

TEST(ControlKeysTest, CtrlCIsQInTheListAndEscElsewhereCtrlZSuspendsCtrlBackslashIsNothing) {
  struct Case {
    const char* name;
    std::function<void(SuspendCountingScreen&, App&)> before;  // brings the app into its state
    int key;
    bool quits;
    int state;  // the UI state after the key
    bool errorShown;
    std::string path;  // the import popup's path line after the key
    int suspends;
  };
  // Keys pressed one turn after another, as a user types them.
  const auto keys = [](const std::vector<std::pair<int, char32_t>>& list) {
    // The list is captured by value, as the vector passed in is gone before the case runs.
    return [list](SuspendCountingScreen& s, App& app) {
      for (const auto& [code, rune] : list) {
        s.PostEvent(term::KeyEvent(code, rune));
        // Settled after each key, so that the next one meets the state this one led to: in i then
        // x, the popup is open before x is typed.
        ASSERT_EQ(Settle(s, app), std::nullopt);
      }
    };
  };
  const std::vector<Case> cases = {
      {"Ctrl-C in the list", keys({}), key::CtrlC, true, IN_MENU, false, "/wd", 0},
      {"Ctrl-C in the book pane", keys({{key::Enter, U'\r'}}), key::CtrlC, false, IN_MENU, false,
       "/wd", 0},
      {"Ctrl-C in the import popup", keys({{key::Rune, U'i'}, {key::Rune, U'x'}}), key::CtrlC,
       false, IN_MENU, false, "/wd", 0},
      {"Ctrl-C on the error popup over the list",
       [](SuspendCountingScreen& s, App& app) {
         // The UI state stays IN_MENU under the popup, so only the popup's visibility turns Ctrl-C
         // into Esc here instead of q.
         s.PostEvent(NewEventError(Error("no")));
         ASSERT_EQ(Settle(s, app), std::nullopt);
       },
       key::CtrlC, false, IN_MENU, false, "/wd", 0},
      {"Ctrl-\\ in the import popup", keys({{key::Rune, U'i'}, {key::Rune, U'x'}}),
       key::CtrlBackslash, false, IN_IMPORT, false, "/wdx", 0},
      {"Ctrl-\\ in the list", keys({}), key::CtrlBackslash, false, IN_MENU, false, "/wd", 0},
      {"Ctrl-Z in the import popup", keys({{key::Rune, U'i'}}), key::CtrlZ, false, IN_IMPORT, false,
       "/wd", 1},
      {"Ctrl-Z in the book pane", keys({{key::Enter, U'\r'}}), key::CtrlZ, false, IN_BOOK, false,
       "/wd", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the harness, so that it outlives the app, which still uses the store while
    // being destroyed.
    auto store = *database::NewMySQLConnection("tomekit", "", "127.0.0.1", "1", "tomekit");
    test_support::AppHarness<SuspendCountingScreen> h;
    h.UseStore(*store);
    h.Start(test_support::MakeBooks(3), "/wd");
    SuspendCountingScreen& screen = h.Screen();
    const State& state = h.state;
    App& app = h.Application();
    c.before(screen, app);

    screen.PostEvent(term::KeyEvent(c.key, static_cast<char32_t>(c.key)));
    // An empty result compares unequal to Quit, so a queue that merely ran dry counts as not
    // quitting.
    EXPECT_EQ(Settle(screen, app) == LoopEnd::Quit, c.quits);
    EXPECT_EQ(GetUIState(state), c.state);
    EXPECT_EQ(app.Tree().errorPopup->Visible(), c.errorShown);
    EXPECT_EQ(app.Tree().fileSelector->Text(), c.path);
    EXPECT_EQ(screen.suspends, c.suspends);
  }
}

}  // namespace
}  // namespace tomekit::app
