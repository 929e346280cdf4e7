#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "collection/collection.h"

namespace tomekit::app {

// UI states: which pane or popup takes the keys.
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
  IN_STATS = 10,      // the statistics popup: the scroll keys scroll it, Esc and q close it
  IN_LEND = 11,       // the lend popup: the name of the borrower
  IN_RETURN = 12,     // the question whether the selected book, out, has come back
  IN_CONFLICT = 13,   // a save found the field changed elsewhere: keep mine, take theirs or back
  IN_HISTORY = 14,    // the history popup: the latest changes, u undoes the selected one
  IN_UNDO = 15,       // the question whether to undo an import as a whole
};

// The collection lives in the state store; the screen keeps no copy of it, and the filter and the
// order are the collection's own (Collection::Filter, CurrentOrder).
using Collection = std::shared_ptr<collection::Collection>;

// Everything the state store keeps.
struct StateData {
  UIState ui = IN_MENU;
  // The state the help popup was opened from, given back when it closes.
  UIState underHelp = IN_MENU;
  // Null until one is set or first read (then an empty one is put in place).
  Collection collection;
};

// The state store: one StateData, each Get and Set whole under the lock. The typed accessors
// below are what the program reads and writes through.
class State {
 public:
  // A copy of all of it.
  [[nodiscard]] StateData Get() const;
  // Changes it under the lock.
  void Set(const std::function<void(StateData&)>& change);

 private:
  mutable std::mutex m;
  StateData data;
};

// IN_MENU until a state is set.
[[nodiscard]] UIState GetUIState(const State& state);
void SetUIState(State& state, UIState s);

// The collection; an empty one is put in place when there is none yet.
[[nodiscard]] collection::Collection& GetCollection(State& state);
// The same, shared.
[[nodiscard]] Collection SharedCollection(State& state);
void SetCollection(State& state, Collection c);

}  // namespace tomekit::app
