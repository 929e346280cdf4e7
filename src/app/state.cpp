#include "app/state.h"

namespace tomekit::app {

std::any State::Get(const std::string& key) {
  const std::lock_guard lock(m);
  if (!stateMap) stateMap.emplace();
  const auto it = stateMap->find(key);
  return it == stateMap->end() ? std::any{} : it->second;
}

void State::Set(const std::string& key, std::any value) {
  const std::lock_guard lock(m);
  if (!stateMap) stateMap.emplace();
  (*stateMap)[key] = std::move(value);
}

}  // namespace tomekit::app

namespace tomekit::app {

UIState GetUIState(State& state) {
  const std::any v = state.Get(kUIStateKey);
  return v.has_value() ? std::any_cast<UIState>(v) : IN_MENU;
}

void SetUIState(State& state, UIState s) {
  state.Set(kUIStateKey, s);
}

Collection SharedCollection(State& state) {
  const std::any v = state.Get(kCollectionKey);
  if (v.has_value()) {
    if (Collection c = std::any_cast<Collection>(v)) return c;
  }
  auto c = std::make_shared<collection::Collection>();
  state.Set(kCollectionKey, c);
  return c;
}

collection::Collection& GetCollection(State& state) {
  return *SharedCollection(state);
}

void SetCollection(State& state, Collection c) {
  state.Set(kCollectionKey, std::move(c));
}

}  // namespace tomekit::app
