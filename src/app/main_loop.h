#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/screen_tree.h"
#include "app/state.h"
#include "term/event.h"
#include "term/screen.h"

namespace tomekit::database {
class MySQL;
}

namespace tomekit::app {

enum class LoopEnd { Quit, TerminalGone };

// The screen tree and the turns of the main loop, callable one at a time so that tests and
// benchmarks can drive them on an in-memory screen.
class App {
 public:
  // Builds the screen tree from the collection in the state store.
  App(term::Screen& screen, State& state, database::MySQL& store, std::string wd);

  // Clear, size, draw the panes, sync; IN_MENU; the first EventLoadBook.
  void FirstFrame();
  // One turn: polls (waiting) for the next event and handles it. Returns how the loop ends when
  // this turn ends it.
  std::optional<LoopEnd> Turn();
  // Dispatches one event, then redraws unless the event ended the loop or the turn.
  std::optional<LoopEnd> HandleEvent(const term::Event& ev);
  // The list from the collection (rebuilt only when the collection was replaced), the panes, the
  // import popup, the error popup, show.
  void Redraw();

  [[nodiscard]] const ScreenTree& Tree() const { return tree_; }

 private:
  void refreshList();
  void resize();

  term::Screen& screen_;
  State& state_;
  database::MySQL& store_;
  ScreenTree tree_;
  BookIndex index_;
  std::weak_ptr<const std::vector<media::Book>> listed_;  // weak: a freed one never matches
};

// Builds the screen tree, draws the first frame and runs turns until EventQuit, or until the
// terminal goes away (end of input, hangup).
LoopEnd RunMainLoop(term::Screen& screen, State& state, database::MySQL& store);

}  // namespace tomekit::app
