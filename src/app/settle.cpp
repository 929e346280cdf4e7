// After a statement that failed: the book is read again, so that the list and the pane show what
// the table holds, also when the server made the change but its answer was lost.
#include <fmt/format.h>

#include <string>
#include <variant>

#include "app/main_loop.h"
#include "database/store.h"
#include "media/fields.h"

namespace tomekit::app {

namespace {

namespace key = term::key;

bool IsStopKey(const Event& ev) {
  const auto* k = std::get_if<term::KeyEvent>(&ev);
  return k != nullptr && (k->Key() == key::Escape || k->Key() == key::CtrlC ||
                          (k->Key() == key::Rune && k->Rune() == U'\x03'));
}

bool IsResize(const Event& ev) {
  return std::holds_alternative<term::ResizeEvent>(ev);
}

constexpr const char* kWaiting = "waiting for the server…";
constexpr const char* kWaitingStop = " (esc) stop";

}  // namespace

bool App::WaitTick(std::chrono::milliseconds waited) {
  // An end signal must end the program also while the server keeps it waiting.
  screen_.TakeSignals();
  if (screen_.TakeFirst(IsStopKey)) {
    waitStopped_ = true;
    return false;
  }
  bool draw = false;
  while (screen_.TakeFirst(IsResize)) {
    resize();
    draw = true;
  }
  if (waited >= kWaitingShownAfter && !waitingShown_) {
    ShowStatus(tree_, screen_.GetSize(),
               {{std::string(kWaiting), ui::Give::Right}, {std::string(kWaitingStop)}});
    waitingShown_ = true;
    draw = true;
  }
  if (draw) DrawFrame(screen_, tree_);
  return true;
}

void App::endWait() {
  waitStopped_ = false;
  if (!waitingShown_) return;
  waitingShown_ = false;
  // Unless something said since stands there now.
  if (tree_.status->Text() == fmt::format(" {}{} ", kWaiting, kWaitingStop)) HideStatus(tree_);
}

void App::settle(Unsettled change, const Error& e) {
  // The user stopped the wait: reading the book now would only wait again. A statement the
  // server refused changed nothing: there is nothing to read.
  const bool stopped = std::exchange(waitStopped_, false);
  if (!change.answerLost && store_.Refused()) return error(e);
  if (!stopped) {
    if (const auto said = settleOne(change, true)) {
      error(Error(change.answerLost ? e.Message() + "; " + *said : e.Message()));
      return;
    }
  }
  if (!change.answerLost) return error(e);
  unsettled_.push_back(std::move(change));
  error(Error(e.Message() +
              "; whether the change was made is not known yet: the book is read again at the "
              "next key"));
}

void App::settlePending() {
  while (!unsettled_.empty()) {
    const auto said = settleOne(unsettled_.front(), false);
    endWait();
    if (!said) return;
    const Unsettled done = std::move(unsettled_.front());
    unsettled_.erase(unsettled_.begin());
    const std::string which = done.kind == Unsettled::Kind::Add
                                  ? fmt::format("the new book \"{}\"", done.wanted.Title)
                                  : fmt::format("book {}", done.id);
    error(Error(fmt::format("the server answers again: {}: {}", which, *said)));
  }
}

std::optional<std::string> App::settleOne(const Unsettled& change, bool now) {
  collection::Collection& c = GetCollection(state_);
  const media::Book* shown = tree_.activeBookDetails->Book();
  const bool paneHolds = !draft_ && shown != nullptr && shown->ID == change.id;
  const bool rowOpen = now && GetUIState(state_) == IN_EDIT;

  if (change.kind == Unsettled::Kind::Add) {
    const auto found = store_.FindBookByUID(change.uid);
    if (!found) return std::nullopt;
    if (!*found) return "the book was not stored";
    const media::Book& b = **found;
    if (c.Holds(b.ID)) {
      c.Update(b);
    } else {
      c.Add(b);
    }
    // The pane still holds the new book: it is the stored one now.
    if (draft_ && draftUID_ == change.uid) {
      draft_.reset();
      draftUID_.clear();
      if (held_) held_->id = b.ID;
      // The row open is the new book's own.
      if (GetUIState(state_) == IN_EDIT) CancelRow();
      tree_.activeBookDetails->SetBook(std::make_shared<const media::Book>(b));
      selectBook(b.ID);
    }
    return "the book was stored after all";
  }

  const auto read = store_.GetBook(change.id);
  if (!read) return std::nullopt;
  if (!*read) {
    // Gone: deleted after all, or by another program. It leaves the list and the pane.
    if (c.Holds(change.id)) c.Remove(change.id);
    if (paneHolds) {
      if (rowOpen) CancelRow();
      if (GetUIState(state_) == IN_BOOK) ExitBook();
    }
    refreshList();
    return change.kind == Unsettled::Kind::Delete ? "the book was deleted after all"
                                                  : "the book is no longer in the database";
  }
  const media::Book& b = **read;
  if (c.Holds(b.ID)) {
    c.Update(b);
  } else {
    c.Add(b);
  }
  if (change.kind == Unsettled::Kind::Delete) {
    if (paneHolds) tree_.activeBookDetails->SetBook(std::make_shared<const media::Book>(b));
    return "the book was not deleted";
  }
  const bool made =
      media::EditValue(b, *change.field) == media::EditValue(change.wanted, *change.field);
  if (paneHolds) {
    // A row still open keeps what was typed, to be saved again or cancelled.
    if (made && rowOpen) CancelRow();
    tree_.activeBookDetails->SetBook(std::make_shared<const media::Book>(b));
  }
  return made ? "the change was stored after all" : "the change was not stored";
}

}  // namespace tomekit::app
