#pragma once

#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "collection/collection.h"

namespace tomekit::app {

// UI states, kept under kUIStateKey: which pane or popup takes the keys.
enum UIState : int {
  IN_MENU = 0,        // the list of titles
  IN_BOOK = 1,        // the book pane, a row selected
  IN_IMPORT = 2,      // the import popup
  IN_EDIT = 3,        // the book pane with a row open for typing
  IN_DELETE = 4,      // the question whether to delete the selected book
  IN_EXPORT = 5,      // the export popup
  IN_OVERWRITE = 6,   // the question whether to replace the file the export names
  IN_DUPLICATES = 7,  // the question what to do with books an import finds already held
  IN_FILTER = 8,      // the filter's field below the list
  IN_HELP = 9,        // the help popup: the scroll keys scroll it, any other key closes it
};

inline constexpr const char* kCollectionKey = "tomekit";
inline constexpr const char* kUIStateKey = "ui_state";

// The collection lives in the state store under kCollectionKey; the screen keeps no copy of it.
using Collection = std::shared_ptr<collection::Collection>;

// The state store: values of any kind under text keys. Each Get and Set is whole under the lock.
// Readers expect one kind under each key; a value of another kind makes std::any_cast throw, which
// the fault report catches. The typed accessors below are the only readers in the program.
class State {
 public:
  // The value under key, or an empty std::any when the key is absent.
  [[nodiscard]] std::any Get(const std::string& key);
  void Set(const std::string& key, std::any value);

 private:
  std::mutex m;
  std::optional<std::map<std::string, std::any>> stateMap;  // made by the first Get or Set
};

// IN_MENU until a state is set.
[[nodiscard]] UIState GetUIState(State& state);
void SetUIState(State& state, UIState s);

// The collection; an empty one is put in place when there is none yet.
[[nodiscard]] collection::Collection& GetCollection(State& state);
// The same, shared.
[[nodiscard]] Collection SharedCollection(State& state);
void SetCollection(State& state, Collection c);

}  // namespace tomekit::app
