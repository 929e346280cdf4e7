/*
 * Keeps the program's shared state behind one mutex: reads take a copy, writes run a callback, and
 * the free functions go through these two.
 */
#include "app/state.h"

namespace tomekit::app {

StateData State::Get() const {
  const std::lock_guard lock(m);
  return data;
}

void State::Set(const std::function<void(StateData&)>& change) {
  const std::lock_guard lock(m);
  // The callback runs with the non-recursive mutex held, so calling Get or Set on the same State
  // inside it would deadlock.
  change(data);
}

UIState GetUIState(const State& state) {
  return state.Get().ui;
}

void SetUIState(State& state, UIState s) {
  state.Set([s](StateData& d) { d.ui = s; });
}

Collection SharedCollection(State& state) {
  Collection c;
  state.Set([&c](StateData& d) {
    if (!d.collection) d.collection = std::make_shared<collection::Collection>();
    c = d.collection;
  });
  return c;
}

collection::Collection& GetCollection(State& state) {
  return *SharedCollection(state);
}

void SetCollection(State& state, Collection c) {
  state.Set([&c](StateData& d) { d.collection = std::move(c); });
}

}  // namespace tomekit::app
