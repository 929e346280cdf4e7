#pragma once

#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "media/book.h"

namespace tomekit::app {

// UI states, kept under kUIStateKey.
inline constexpr int IN_MENU = 0;
inline constexpr int IN_BOOK = 1;
inline constexpr int IN_IMPORT = 2;

inline constexpr const char* kCollectionKey = "tomekit";
inline constexpr const char* kUIStateKey = "ui_state";

// The collection is shared: the details view keeps a pointer into the collection it was given,
// which stays valid after an import replaces the collection in the state store.
using Collection = std::shared_ptr<const std::vector<media::Book>>;

// The state store: values of any kind under text keys. Each Get and Set is whole under the lock.
// Readers expect one kind under each key; a value of another kind makes std::any_cast throw, which
// the fault report catches.
class State {
 public:
  // The value under key, or an empty std::any when the key is absent.
  [[nodiscard]] std::any Get(const std::string& key);
  void Set(const std::string& key, std::any value);

 private:
  std::mutex m;
  std::optional<std::map<std::string, std::any>> stateMap;  // made by the first Get or Set
};

}  // namespace tomekit::app
