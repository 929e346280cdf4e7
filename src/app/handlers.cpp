#include "app/handlers.h"

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

namespace tomekit::app {

void HandleLoadBook(const EventLoadBook& ev, State& state, const ScreenTree& tree) {
  const std::optional<media::Book> found = GetCollection(state).Find(ev.ID());
  tree.activeBookDetails->SetBook(
      std::make_shared<const media::Book>(found.value_or(media::Book{})));
}

void HandleEnterBook(State& state, const ScreenTree& tree) {
  tree.activeBook->SetStyle(tree.palette.active);
  tree.menu->SetStyle(tree.palette.inactive);
  SetUIState(state, IN_BOOK);
}

void HandleExitBook(State& state, const ScreenTree& tree) {
  SetUIState(state, IN_MENU);
  tree.activeBook->SetStyle(tree.palette.inactive);
  tree.menu->SetStyle(tree.palette.active);
}

void HandleOpenImport(Screen& screen, State& state, const ScreenTree& tree) {
  SetUIState(state, IN_IMPORT);
  tree.menu->SetStyle(tree.palette.inactive);
  tree.popup->SetVisible(true);
  PlaceImportPopup(tree, screen.GetSize());
}

void HandleCloseImport(Screen& screen, State& state, const ScreenTree& tree) {
  SetUIState(state, IN_MENU);
  screen.HideCursor();
  tree.menu->SetStyle(tree.palette.active);
  tree.popup->SetVisible(false);
  // The names a second Tab listed belong to the path as it was then.
  tree.completions->SetVisible(false);
}

void HandleError(const EventError& ev, Screen& screen, const ScreenTree& tree) {
  ShowError(tree, screen.GetSize(), ev.Err().Message());
}

}  // namespace tomekit::app
