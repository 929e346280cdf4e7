#pragma once

#include "app/events.h"
#include "app/screen_tree.h"
#include "app/state.h"
#include "term/event.h"

namespace tomekit::app {

class App;

// The keys a terminal would have turned into signals: Ctrl-C does what q does in the list and what
// Esc does everywhere else (the error popup, the book pane, the import popup); Ctrl-Z suspends the
// program until the shell's fg; Ctrl-\ does nothing. Returns false for every other key, which the
// key handler then takes.
bool HandleControlKey(const term::KeyEvent& ev, Screen& screen, State& state,
                      const ScreenTree& tree, App& app);

}  // namespace tomekit::app
