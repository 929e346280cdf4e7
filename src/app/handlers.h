#pragma once

#include <chrono>
#include <cstddef>

#include "app/events.h"
#include "app/screen_tree.h"
#include "app/state.h"
#include "database/store.h"
#include "term/screen.h"

namespace tomekit::app {

// Navigation: each changes the widgets and the UI state; the turn's redraw shows the result.
// The details show a copy of the book with the event's ID, or the empty book.
void HandleLoadBook(const EventLoadBook& ev, State& state, const ScreenTree& tree);
void HandleEnterBook(State& state, const ScreenTree& tree);
void HandleExitBook(State& state, const ScreenTree& tree);
void HandleOpenImport(Screen& screen, State& state, const ScreenTree& tree);
void HandleCloseImport(Screen& screen, State& state, const ScreenTree& tree);
// The export popup opens on books.csv in the directory the program started in.
void HandleOpenExport(Screen& screen, State& state, const ScreenTree& tree);
void HandleCloseExport(Screen& screen, State& state, const ScreenTree& tree);
void HandleOpenHelp(Screen& screen, State& state, const ScreenTree& tree);
void HandleCloseHelp(State& state, const ScreenTree& tree);
// The statistics of the books the list shows, as of today, over the list.
void HandleOpenStats(Screen& screen, State& state, const ScreenTree& tree, media::Date today);
void HandleCloseStats(State& state, const ScreenTree& tree);
void HandleAsk(const EventAsk& ev, Screen& screen, State& state, const ScreenTree& tree);
void HandleCloseQuestion(const EventCloseQuestion& ev, State& state, const ScreenTree& tree);

// When an import that runs long starts showing its progress, and how often it redraws it (and
// looks at the keys and signals at the latest): its work goes in slices of a batch of rows read
// (and stored: a store's commit is 4,096 rows), or of books held indexed for the duplicate check.
struct ImportProgressTiming {
  std::chrono::milliseconds quiet{250};
  std::chrono::milliseconds every{100};
  std::size_t rows = 16384;
  std::size_t held = 16384;
};

// Shows the error's text in the error popup, placed for the screen's size; while the popup shows
// another error, the text waits its turn behind it (see ShowError).
void HandleError(const EventError& ev, Screen& screen, const ScreenTree& tree);

}  // namespace tomekit::app
