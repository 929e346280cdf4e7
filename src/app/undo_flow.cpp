// u, Ctrl-R and the history: the change taken back or made again through the undo engine, the
// collection patched for the books it changed, the words on the list's edge.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/handlers.h"
#include "app/history_popup.h"
#include "app/main_loop.h"
#include "undo/undo.h"

namespace tomekit::app {

struct App::UndoFlow {
  undo::Stack stack;
  // The change the question asks about, and where it was asked from.
  struct Pending {
    changelog::LogRow change;
    std::int64_t last = 0;
    bool top = false;      // the stack's top: the stack takes it back
    bool history = false;  // asked from the history, which the keys go back to
  };
  std::optional<Pending> pending;
  // The history's first rows read so far, newest first, and whether they are all.
  std::vector<changelog::LogRow> heads;
  bool allRead = false;
};

namespace {

constexpr std::size_t kHistoryPage = 100;

void Tell(const ScreenTree& tree, term::Size screen, std::string message) {
  ShowStatus(tree, screen, {{std::move(message), ui::Give::Right}}, "undo");
}

}  // namespace

void App::ensureUndo() {
  if (undo_) return;
  undo_ = std::make_shared<UndoFlow>();
  undo_->stack.Own(store_.Session(), startLog_);
}

void App::UndoLast() {
  ensureUndo();
  if (Status s = undo_->stack.Refresh(store_); !s) return error(s.error());
  const undo::Entry* top = undo_->stack.ToUndo();
  if (top == nullptr) return Tell(tree_, screen_.GetSize(), "nothing to undo");
  undo_->pending = UndoFlow::Pending{top->change, top->last, true, false};
  if (!undo::AsksFirst(top->change)) return undoPending();
  auto question = undo::UndoQuestion(store_, top->change);
  if (!question) return error(question.error());
  screen_.PostEvent(NewEventAsk(Question::UndoImport, std::move(*question)));
}

void App::RedoLast() {
  ensureUndo();
  undo_->pending.reset();
  auto out = undo::Redo(store_, undo_->stack);
  if (!out) return error(out.error());
  if (out->made) patchBooks(out->books);
  Tell(tree_, screen_.GetSize(), std::move(out->message));
}

void App::ConfirmUndo() {
  closeUndoQuestion();
  undoPending();
}

void App::CancelUndo() {
  closeUndoQuestion();
  if (undo_) undo_->pending.reset();
}

void App::closeUndoQuestion() {
  // Closed at once: the keys go back to the history when it asked.
  HandleCloseQuestion(EventCloseQuestion(Question::UndoImport), state_, tree_);
  if (undo_ && undo_->pending && undo_->pending->history) {
    tree_.menu->SetStyle(tree_.palette.inactive);
    SetUIState(state_, IN_HISTORY);
  }
}

void App::undoPending() {
  if (!undo_ || !undo_->pending) return;
  const UndoFlow::Pending p = *std::exchange(undo_->pending, std::nullopt);
  // The stack's top is taken back by the stack, which then knows it as undone.
  auto out = p.top ? undo::Undo(store_, undo_->stack) : undo::UndoChange(store_, p.change, p.last);
  if (!out) return error(out.error());
  if (out->made) patchBooks(out->books);
  if (p.history && out->made) readHistory(false);
  Tell(tree_, screen_.GetSize(), std::move(out->message));
}

void App::patchBooks(const std::vector<std::int64_t>& ids) {
  if (ids.empty()) return;
  auto held = store_.GetBooks(ids);
  if (!held) return error(held.error());
  noteSelection();
  collection::Collection& c = GetCollection(state_);
  std::set<std::int64_t> present;
  std::vector<media::Book> added;
  for (media::Book& b : *held) {
    present.insert(b.ID);
    if (!c.Update(b)) added.push_back(std::move(b));
  }
  if (!added.empty()) c.AddAll(std::move(added));
  for (const std::int64_t id : ids) {
    if (!present.contains(id)) c.Remove(id);
  }
  refreshList();
}

void App::OpenHistory() {
  ensureUndo();
  PlaceHistoryPopup(tree_, screen_.GetSize());
  // The popup opens only on lines read: the error alone says why not.
  if (!readHistory(false)) return;
  tree_.historyPopup->SetVisible(true);
  tree_.menu->SetStyle(tree_.palette.inactive);
  SetUIState(state_, IN_HISTORY);
}

void App::CloseHistory() {
  tree_.historyPopup->SetVisible(false);
  tree_.menu->SetStyle(tree_.palette.active);
  SetUIState(state_, IN_MENU);
}

bool App::readHistory(bool more) {
  UndoFlow& f = *undo_;
  if (!more) {
    f.heads.clear();
    f.allRead = false;
  }
  if (f.allRead) return true;
  auto page = store_.LogHeads(f.heads.empty() ? 0 : f.heads.back().id, kHistoryPage, "");
  if (!page) {
    error(page.error());
    return false;
  }
  f.allRead = page->size() < kHistoryPage;
  ui::List& list = tree_.historyList->Lines();
  std::vector<ui::ListKeyValue> lines = more ? list.ListMembers() : std::vector<ui::ListKeyValue>{};
  const std::int64_t width = std::max<std::int64_t>(tree_.historyList->LineWidth(), 10);
  for (changelog::LogRow& head : *page) {
    auto line = undo::HistoryLine(store_, head, width);
    if (!line) {
      error(line.error());
      return false;
    }
    lines.push_back({head.id, std::move(*line)});
    f.heads.push_back(std::move(head));
  }
  if (lines.empty()) lines.push_back({0, "no changes yet"});
  list.SetMembers(std::move(lines));
  if (!more) list.SetSelected(0);
  return true;
}

void App::UndoSelected() {
  UndoFlow& f = *undo_;
  const auto i = static_cast<std::size_t>(tree_.historyList->Lines().Selected());
  if (i >= f.heads.size()) return;
  const changelog::LogRow& x = f.heads[i];
  if (x.kind == changelog::ChangeKind::Undo || x.kind == changelog::ChangeKind::Redo) {
    return Tell(tree_, screen_.GetSize(), "not undone: Ctrl-R makes an undone change again");
  }
  // The newest undo or redo of it, among the newer lines, says whether it stands undone and which
  // group last made it.
  std::int64_t last = x.group;
  for (std::size_t k = 0; k < i; ++k) {
    const changelog::LogRow& later = f.heads[k];
    if (later.reverts != x.group) continue;
    if (later.kind == changelog::ChangeKind::Undo) {
      return Tell(tree_, screen_.GetSize(), "not undone: it is undone already");
    }
    last = later.group;
    break;
  }
  f.pending = UndoFlow::Pending{x, last, false, true};
  if (!undo::AsksFirst(x)) return undoPending();
  auto question = undo::UndoQuestion(store_, x);
  if (!question) return error(question.error());
  HandleAsk(EventAsk(Question::UndoImport, std::move(*question)), screen_, state_, tree_);
}

void App::HistoryUp() {
  tree_.historyList->MoveBy(-1);
}

void App::HistoryDown() {
  tree_.historyList->MoveBy(1);
  if (tree_.historyList->Lines().Selected() + tree_.historyList->H() >=
      tree_.historyList->Lines().Count()) {
    readHistory(true);
  }
}

void App::HistoryPageUp() {
  tree_.historyList->MovePages(-1);
}

void App::HistoryPageDown() {
  tree_.historyList->MovePages(1);
  if (tree_.historyList->Lines().Selected() + tree_.historyList->H() >=
      tree_.historyList->Lines().Count()) {
    readHistory(true);
  }
}

void App::HistoryFirst() {
  tree_.historyList->Lines().SetSelected(0);
}

void App::HistoryLast() {
  // The whole history is read for its oldest line.
  while (!undo_->allRead) {
    const std::size_t before = undo_->heads.size();
    readHistory(true);
    if (undo_->heads.size() == before) break;
  }
  tree_.historyList->MoveBy(tree_.historyList->Lines().Count());
}

}  // namespace tomekit::app
