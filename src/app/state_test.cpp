#include "app/state.h"

#include <gtest/gtest.h>

#include <thread>

namespace tomekit::app {
namespace {

TEST(StateTest, GetOfAnAbsentKeyIsEmpty) {
  State s;
  EXPECT_FALSE(s.Get("nothing").has_value());
}

TEST(StateTest, SetReplacesAndKeepsTheKind) {
  State s;
  s.Set(kUIStateKey, IN_MENU);
  s.Set(kUIStateKey, IN_IMPORT);
  EXPECT_EQ(std::any_cast<UIState>(s.Get(kUIStateKey)), IN_IMPORT);
  // A reader that expects another kind gets an exception, which the fault report turns into an
  // orderly end.
  s.Set(kUIStateKey, std::string("menu"));
  EXPECT_THROW((void)GetUIState(s), std::bad_any_cast);
}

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

TEST(StateTest, ConcurrentSetsAreWhole) {
  State s;
  const std::string keys[] = {"k0", "k1", "k2", "k3"};
  std::vector<std::thread> threads;
  for (const auto& key : keys) {
    threads.emplace_back([&s, &key] {
      for (int i = 0; i < 1000; ++i) s.Set(key, i);
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& key : keys) EXPECT_EQ(std::any_cast<int>(s.Get(key)), 999);
}

}  // namespace
}  // namespace tomekit::app
