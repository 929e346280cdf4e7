#include "app/main_loop.h"

#include <algorithm>
#include <any>
#include <cstdio>

#include "app/events.h"
#include "app/handlers.h"

namespace tomekit::app {

namespace {

Collection collectionOf(State& state) {
  return std::any_cast<Collection>(state.Get(kCollectionKey));
}

}  // namespace

App::App(term::Screen& screen, State& state, database::MySQL& store, std::string wd)
    : screen_(screen), state_(state), store_(store) {
  const Collection books = collectionOf(state_);
  tree_ = NewScreenTree(books ? *books : std::vector<media::Book>{}, std::move(wd),
                        ui::PaletteFor(screen_.HasColors()));
  listed_ = books;
}

void App::FirstFrame() {
  screen_.Clear();
  const term::Size size = screen_.GetSize();
  tree_.container->SetSize(0, 0, size.height, size.width);
  tree_.container->Draw(screen_);
  screen_.Sync();
  state_.Set(kUIStateKey, IN_MENU);
  screen_.PostEvent(NewEventLoadBook(tree_.titles->SelectedID()));
}

std::optional<LoopEnd> App::Turn() {
  const std::shared_ptr<term::Event> ev = screen_.PollEvent();
  if (!ev) return LoopEnd::TerminalGone;
  return HandleEvent(*ev);
}

std::optional<LoopEnd> App::HandleEvent(const term::Event& ev) {
  if (const auto* key = dynamic_cast<const term::KeyEvent*>(&ev)) {
    HandleKey(*key, screen_, state_, tree_);
  } else if (const auto* paste = dynamic_cast<const term::PasteEvent*>(&ev)) {
    // Pasted text goes into the path line in one go, as long as no error popup lies over it.
    if (std::any_cast<int>(state_.Get(kUIStateKey)) == IN_IMPORT && !tree_.errorPopup->Visible()) {
      tree_.fileSelector->Insert(paste->Text());
    }
  } else if (const auto* load = dynamic_cast<const EventLoadBook*>(&ev)) {
    HandleLoadBook(*load, state_, tree_, index_);
  } else if (dynamic_cast<const term::ResizeEvent*>(&ev) != nullptr) {
    resize();
  } else if (const auto* err = dynamic_cast<const term::ErrorEvent*>(&ev)) {
    std::fwrite(err->Text().data(), 1, err->Text().size(), stderr);
    std::fflush(stderr);
    screen_.Beep();
  } else if (dynamic_cast<const EventEnterBook*>(&ev) != nullptr) {
    HandleEnterBook(state_, tree_);
  } else if (dynamic_cast<const EventExitBook*>(&ev) != nullptr) {
    HandleExitBook(state_, tree_);
  } else if (dynamic_cast<const EventOpenImport*>(&ev) != nullptr) {
    HandleOpenImport(state_, tree_);
  } else if (dynamic_cast<const EventCloseImport*>(&ev) != nullptr) {
    HandleCloseImport(screen_, state_, tree_);
  } else if (const auto* attempt = dynamic_cast<const EventAttemptImport*>(&ev)) {
    if (!HandleAttemptImport(*attempt, screen_, state_, store_, tree_)) return std::nullopt;
  } else if (const auto* error = dynamic_cast<const EventError*>(&ev)) {
    HandleError(*error, screen_, tree_);
  } else if (dynamic_cast<const EventQuit*>(&ev) != nullptr) {
    return LoopEnd::Quit;
  }
  // EventBookUpdate and every other event: nothing but the redraw.
  Redraw();
  return std::nullopt;
}

void App::Redraw() {
  refreshList();
  DrawFrame(screen_, tree_);
}

void App::refreshList() {
  // Same collection, same items: rebuilding them would cost a walk of the whole collection on
  // every key press.
  const Collection books = collectionOf(state_);
  if (listed_.lock() == books && !listed_.expired()) return;
  ui::List& list = *tree_.titles;
  list.SetMembers(books ? Titles(*books) : std::vector<ui::ListKeyValue>{});
  listed_ = books;
  // A reload with fewer books must not leave the selection past the end of the list.
  const auto count = static_cast<std::int64_t>(list.ListMembers().size());
  if (list.Selected() >= count) list.SetSelected(std::max<std::int64_t>(count - 1, 0));
}

void App::resize() {
  const term::Size size = screen_.GetSize();
  tree_.container->SetSize(0, 0, size.height, size.width);
  PlaceErrorPopup(tree_, size);
  PlaceImportPopup(tree_, size);
}

LoopEnd RunMainLoop(term::Screen& screen, State& state, database::MySQL& store) {
  App app(screen, state, store, WorkingDirectory());
  app.FirstFrame();
  for (;;) {
    if (const auto end = app.Turn()) return *end;
  }
}

}  // namespace tomekit::app
