#include "app/input.h"

#include <any>

#include "app/events.h"

namespace tomekit::app {

namespace {

namespace key = term::key;

std::shared_ptr<const media::Book> EmptyBook() {
  return std::make_shared<const media::Book>();
}

void handleMenuKey(const term::KeyEvent& ev, term::Screen& screen, const ScreenTree& tree) {
  ui::List& list = *tree.titles;
  const auto count = static_cast<std::int64_t>(list.ListMembers().size());
  if (ev.Key() == key::Up) {
    if (list.Selected() > 0) {
      list.SetSelected(list.Selected() - 1);
      screen.PostEvent(NewEventLoadBook(list.SelectedID()));
    }
  } else if (ev.Key() == key::Down) {
    if (list.Selected() < count - 1) {
      list.SetSelected(list.Selected() + 1);
      screen.PostEvent(NewEventLoadBook(list.SelectedID()));
    }
  } else if (ev.Key() == key::Enter) {
    screen.PostEvent(NewEventEnterBook());
  } else if (ev.Key() == key::Rune && ev.Rune() == U'i') {
    screen.PostEvent(NewEventOpenImport());
  } else if (ev.Key() == key::Rune && ev.Rune() == U'q') {
    screen.PostEvent(NewEventQuit());
  }
}

void handleImportKey(const term::KeyEvent& ev, term::Screen& screen, const ScreenTree& tree) {
  ui::EditableTextLine& path = *tree.fileSelector;
  if (ev.Key() == key::Escape) {
    path.SetText(tree.wd);
    path.ResetCursor(false);
    screen.PostEvent(NewEventCloseImport());
  }
  switch (ev.Key()) {
    case key::Backspace:
    case key::Backspace2:
      path.DeleteAtCursor();
      break;
    case key::Right:
      path.MoveCursor(1);
      break;
    case key::Left:
      path.MoveCursor(-1);
      break;
    case key::Enter:
      screen.PostEvent(NewEventAttemptImport(path.Text()));
      break;
    default:
      if (ev.Rune() != 0) path.InsertAtCursor(static_cast<std::int32_t>(ev.Rune()));
      break;
  }
}

}  // namespace

std::shared_ptr<const media::Book> GetBookByID(std::int64_t id, const Collection& books) {
  if (books) {
    for (const media::Book& b : *books) {
      if (b.ID == id) return {books, &b};
    }
  }
  return EmptyBook();
}

std::shared_ptr<const media::Book> BookIndex::Find(std::int64_t id, const Collection& books) {
  if (!books) return EmptyBook();
  if (indexed_.lock() != books) {
    first_.clear();
    first_.reserve(books->size());
    for (std::size_t i = 0; i < books->size(); ++i) first_.try_emplace((*books)[i].ID, i);
    indexed_ = books;
  }
  const auto it = first_.find(id);
  if (it == first_.end()) return EmptyBook();
  return {books, &(*books)[it->second]};
}

void HandleKey(const term::KeyEvent& ev, term::Screen& screen, State& state,
               const ScreenTree& tree) {
  if (tree.errorPopup->Visible() && (ev.Key() == key::Enter || ev.Key() == key::Escape)) {
    tree.errorPopup->SetVisible(false);
    // The error line put the cursor after its text; the path line shows it again when open.
    screen.HideCursor();
    return;
  }
  switch (std::any_cast<int>(state.Get(kUIStateKey))) {
    case IN_MENU:
      handleMenuKey(ev, screen, tree);
      break;
    case IN_BOOK:
      if (ev.Key() == key::Escape) screen.PostEvent(NewEventExitBook());
      break;
    case IN_IMPORT:
      handleImportKey(ev, screen, tree);
      break;
    default:
      break;
  }
}

}  // namespace tomekit::app
