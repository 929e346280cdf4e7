#include "app/state.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tomekit::app {
namespace {

TEST(StateTest, TypedAccess) {
  State s;
  EXPECT_EQ(GetUIState(s), IN_MENU);
  SetUIState(s, IN_EDIT);
  EXPECT_EQ(GetUIState(s), IN_EDIT);
  // The collection is there even before one was set, and stays the same object.
  collection::Collection& empty = GetCollection(s);
  EXPECT_EQ(empty.Size(), 0U);
  EXPECT_EQ(&GetCollection(s), &empty);
  media::Book dune;
  dune.ID = 1;
  dune.Title = "Dune";
  SetCollection(s, std::make_shared<collection::Collection>(std::vector<media::Book>{dune}));
  EXPECT_EQ(GetCollection(s).Find(1)->Title, "Dune");
}

TEST(StateTest, GetIsACopyThatLaterSetsLeaveAlone) {
  State s;
  s.Set([](StateData& d) {
    d.ui = IN_HELP;
    d.underHelp = IN_EXPORT;
  });
  const StateData before = s.Get();
  SetUIState(s, IN_MENU);
  EXPECT_EQ(before.ui, IN_HELP);
  EXPECT_EQ(before.underHelp, IN_EXPORT);
  EXPECT_EQ(s.Get().ui, IN_MENU);
  EXPECT_EQ(s.Get().underHelp, IN_EXPORT);
}

// Each Set is whole: changes of two fields made together are never seen apart.
TEST(StateTest, ConcurrentSetsAreWhole) {
  State s;
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&s] {
      for (int i = 0; i < 1000; ++i) {
        const UIState next = i % 2 == 0 ? IN_EDIT : IN_BOOK;
        s.Set([next](StateData& d) {
          d.ui = next;
          d.underHelp = next;
        });
        const StateData seen = s.Get();
        ASSERT_EQ(seen.ui, seen.underHelp);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(s.Get().ui, s.Get().underHelp);
}

}  // namespace
}  // namespace tomekit::app
