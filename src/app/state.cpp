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
