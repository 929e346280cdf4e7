#include "app/main_loop.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <utility>

#include "app/control_keys.h"
#include "app/events.h"
#include "app/handlers.h"
#include "app/history_popup.h"
#include "app/import_job.h"
#include "app/stats_popup.h"
#include "media/date.h"

namespace tomekit::app {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// clang 16 does not deduce an aggregate's arguments from its initialisers yet.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

App::App(Screen& screen, State& state, database::Store& store, std::string wd)
    : screen_(screen), state_(state), store_(store) {
  const Collection c = SharedCollection(state_);
  listSource_ = std::make_shared<CollectionListSource>(c, [this] { return today_(); });
  listed_ = c.get();
  listedVersion_ = c->Version();
  tree_ = NewScreenTree(listSource_, std::move(wd), ui::PaletteFor(screen_.HasColors()));
  hookWaits();
  // The collection given is as the store holds it now; LoadBooks reads it and this again.
  const auto lastLog = store_.LastLogID();
  if (lastLog) startLog_ = *lastLog;
  startLooking(lastLog ? std::optional<std::int64_t>(*lastLog) : std::nullopt);
}

App::~App() {
  // An import's threads are done with the store before its hook goes.
  if (import_) {
    import_->stop = true;
    import_.reset();
  }
  store_.SetWaitHook({});
}

void App::hookWaits() {
  store_.SetWaitHook([this](std::chrono::milliseconds waited) { return WaitTick(waited); });
}

namespace {

// q or Ctrl-C: the keys that end a load, and the program with it.
bool IsLoadStop(const Event& ev) {
  const auto* k = std::get_if<term::KeyEvent>(&ev);
  if (k == nullptr) return false;
  return k->Key() == term::key::CtrlC || (k->Key() == term::key::Rune && k->Rune() == U'q');
}

bool IsResizeEvent(const Event& ev) {
  return std::holds_alternative<term::ResizeEvent>(ev);
}

// "loading 1,000,000 books…" and how far it has got.
std::string LoadingText(std::optional<std::size_t> total, std::size_t read,
                        bool estimated = false) {
  if (!total) return "loading books…";
  if (estimated) return fmt::format("loading about {} books…", FormatCount(*total));
  const std::size_t all = std::max(*total, read);
  const std::size_t percent = all == 0 ? 100 : read * 100 / all;
  return fmt::format("loading {} books…\n{} read ({}%)", FormatCount(all), FormatCount(read),
                     percent);
}

}  // namespace

Result<std::optional<LoopEnd>> App::LoadBooks() {
  using Clock = std::chrono::steady_clock;
  const auto show = [this](std::optional<std::size_t> total, std::size_t read,
                           bool estimated = false) {
    ShowMessage(tree_, screen_.GetSize(), "tomekit", LoadingText(total, read, estimated),
                {{"(q)uit", "(q)", 0}});
    DrawFrame(screen_, tree_);
  };
  // The frame first: counting a large table takes a moment of its own (half a second at a
  // million books), so the server's estimate is shown while it counts.
  screen_.Clear();
  resize();
  show(std::nullopt, 0);
  if (const auto estimate = store_.EstimateBooks(); estimate && *estimate && **estimate > 0) {
    show(static_cast<std::size_t>(**estimate), 0, true);
  }
  const auto count = store_.CountBooks();
  if (!count) return std::unexpected(count.error());
  const auto total = static_cast<std::size_t>(std::max<std::int64_t>(*count, 0));
  show(total, 0);
  // Where the look at the log starts: a change made while the books load is seen after.
  const auto lastLog = store_.LastLogID();
  auto books = std::make_shared<collection::Collection>();
  std::size_t read = 0;
  std::int64_t after = 0;
  auto drawn = Clock::now();
  for (;;) {
    if (screen_.TakeFirst(IsLoadStop)) return LoopEnd::Quit;
    screen_.TakeSignals();
    bool resized = false;
    while (screen_.TakeFirst(IsResizeEvent)) {
      resize();
      resized = true;
    }
    std::vector<media::Book> slice;
    const auto got = store_.GetBooksAfter(after, loadSlice_, slice);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    after = slice.back().ID;
    read += *got;
    // In ID order, each slice newer than every book before it: added at the cost of the slice.
    books->AddBatch(std::move(slice), false);
    // A frame for each slice would cost more than the slices on a fast server.
    if (resized || Clock::now() - drawn >= loadFrameEvery_) {
      show(total, read);
      drawn = Clock::now();
    }
  }
  books->AddBatch({}, true);
  // Read again (Ctrl-L): the list stays as the reader had it.
  {
    const collection::Collection& was = GetCollection(state_);
    if (was.CurrentOrder() != books->CurrentOrder()) books->SetOrder(was.CurrentOrder());
    if (was.Reversed()) books->SetReversed(true);
    if (!was.Filter().empty()) books->SetFilter(was.Filter(), was.FilterDay());
  }
  SetCollection(state_, std::move(books));
  startLooking(lastLog ? std::optional<std::int64_t>(*lastLog) : std::nullopt);
  HideStatus(tree_);
  // The keys that waited move over the list of these books.
  refreshList();
  return std::nullopt;
}

void App::FirstFrame() {
  screen_.Clear();
  resize();
  ui::DrawOn(screen_, *tree_.container);
  screen_.Sync();
  SetUIState(state_, IN_MENU);
  screen_.PostEvent(NewEventLoadBook(tree_.titles->SelectedID()));
}

std::optional<LoopEnd> App::Turn() {
  // An import runs in slices; the events wait for its end, but for the key that cancels it.
  if (Importing()) {
    runImport();
    return std::nullopt;
  }
  const std::optional<Event> ev = screen_.PollEvent();
  if (!ev) return LoopEnd::TerminalGone;
  // Every event already waiting is handled before one frame is drawn: keys that arrive faster
  // than frames cost no frame each.
  bool draw = true;
  if (auto end = dispatch(*ev, draw)) return end;
  // An import that has started takes the next turns: the keys behind it wait for its end, but for
  // the one that cancels it.
  while (!Importing() && screen_.HasPendingEvent()) {
    const std::optional<Event> next = screen_.PollEvent();
    if (!next) return LoopEnd::TerminalGone;
    bool drawNext = true;
    if (auto end = dispatch(*next, drawNext)) return end;
    // An import that could not start leaves its popup as drawn; later events draw again.
    draw = drawNext;
  }
  if (draw) Redraw();
  return std::nullopt;
}

std::optional<LoopEnd> App::HandleEvent(const Event& ev) {
  bool draw = true;
  if (auto end = dispatch(ev, draw)) return end;
  if (draw) Redraw();
  return std::nullopt;
}

std::optional<LoopEnd> App::dispatch(const Event& ev, bool& draw) {
  std::visit(Overloaded{
                 [&](const term::KeyEvent& key) {
                   if (!HandleControlKey(key, screen_, state_, tree_, *this)) HandleKey(key);
                 },
                 // Pasted text goes into the line being typed in one go, as long as no error popup
                 // lies over it.
                 [&](const term::PasteEvent& paste) {
                   if (ui::EditableTextLine* line = editedLine();
                       line != nullptr && !tree_.errorPopup->Visible()) {
                     // The open row's pane follows its editor's rows.
                     if (line == rowEditor_.get()) {
                       tree_.activeBookDetails->Paste(paste.Text());
                     } else {
                       line->Insert(paste.Text());
                     }
                     showLimit(*line);
                   }
                 },
                 [&](const term::ResizeEvent&) { resize(); },
                 [&](const term::ErrorEvent& err) {
                   std::fwrite(err.Text().data(), 1, err.Text().size(), stderr);
                   std::fflush(stderr);
                   screen_.Beep();
                 },
                 // The pane that holds a book shows no other until it lets go.
                 [&](const EventLoadBook& e) {
                   if (!held_) HandleLoadBook(e, state_, tree_);
                 },
                 [&](const EventEnterBook&) {
                   if (!held_) {
                     const media::Book* shown = tree_.activeBookDetails->Book();
                     holdBook(shown != nullptr ? shown->ID : 0);
                   }
                   HandleEnterBook(state_, tree_);
                   tree_.activeBookDetails->SelectRow(0);
                   tree_.activeBookDetails->SetSelectionVisible(true);
                 },
                 [&](const EventExitBook&) { HandleExitBook(state_, tree_); },
                 [&](const EventOpenImport&) { HandleOpenImport(screen_, state_, tree_); },
                 // Closed while an import runs or asks (Esc typed behind the Enter): it is
                 // cancelled, which closes the popup.
                 [&](const EventCloseImport&) {
                   if (import_) {
                     endImport(true);
                   } else {
                     HandleCloseImport(screen_, state_, tree_);
                   }
                 },
                 [&](const EventAttemptImport& e) { draw = attemptImport(e); },
                 [&](const EventOpenExport&) { HandleOpenExport(screen_, state_, tree_); },
                 [&](const EventCloseExport&) { HandleCloseExport(screen_, state_, tree_); },
                 [&](const EventOpenHelp&) { HandleOpenHelp(screen_, state_, tree_); },
                 [&](const EventCloseHelp&) { HandleCloseHelp(state_, tree_); },
                 [&](const EventOpenStats&) { HandleOpenStats(screen_, state_, tree_, today_()); },
                 [&](const EventCloseStats&) { HandleCloseStats(state_, tree_); },
                 [&](const EventAsk& e) { HandleAsk(e, screen_, state_, tree_); },
                 [&](const EventCloseQuestion& e) {
                   HandleCloseQuestion(e, state_, tree_);
                   if (e.Asked() == Question::Duplicates) resumeImport();
                 },
                 [&](const EventQuit&) { end_ = LoopEnd::Quit; },
                 [&](const EventError& e) {
                   // The errors are shown in the order they were posted.
                   if (attemptErrors_ > 0) --attemptErrors_;
                   HandleError(e, screen_, tree_);
                 },
                 // Nothing but the redraw.
                 [&](const EventBookUpdate&) {},
             },
             ev);
  endWait();
  if (end_) return std::exchange(end_, std::nullopt);
  return std::nullopt;
}

void App::Redraw() {
  // The Loan row's "overdue by" counts from the app's day, which may have turned since.
  tree_.activeBookDetails->SetToday(today_());
  refreshList();
  // The book the user sees selected is the one a later change keeps selected.
  selectedID_ = tree_.titles->SelectedID();
  DrawFrame(screen_, tree_);
}

void App::refreshList() {
  // Same collection, same version: nothing to look at again, so a key press costs the same with a
  // million books.
  const Collection shared = SharedCollection(state_);
  collection::Collection& c = *shared;
  noteSelection();
  // While its field is open the filter is what the field holds, typed or pasted.
  if (GetUIState(state_) == IN_FILTER) applyFilter();
  const bool refiltered = std::exchange(refiltered_, false);
  if (&c == listed_ && c.Version() == listedVersion_) return;
  if (&c != listed_) {
    listSource_ = std::make_shared<CollectionListSource>(shared, [this] { return today_(); });
    tree_.titles->SetSource(listSource_);
    listed_ = &c;
  }
  listedVersion_ = c.Version();
  ui::List& list = *tree_.titles;
  // The book selected before stays selected where it is still listed; otherwise a new filter
  // selects its first match, and any other change keeps the selection's row, inside the list.
  if (const auto place = c.PositionOf(selectedID_)) {
    list.SetSelected(static_cast<std::int64_t>(*place));
  } else if (refiltered) {
    list.SetSelected(0);
  } else {
    const std::int64_t count = list.Count();
    list.SetSelected(
        std::clamp<std::int64_t>(list.Selected(), 0, std::max<std::int64_t>(count - 1, 0)));
  }
  selectedID_ = list.SelectedID();
  assert(!draft_ || (held_ && held_->id == 0));
  // The details follow the list, unless the pane holds a book: then they show that book as the
  // collection now has it (a new book not stored yet, or one the collection lost, stays as shown).
  if (!held_) {
    showBook(selectedID_);
  } else if (held_->id != 0 && c.Holds(held_->id)) {
    showBook(held_->id);
  }
  showFilterRow();
}

void App::noteSelection() {
  const collection::Collection& c = GetCollection(state_);
  if (&c == listed_ && c.Version() == listedVersion_) selectedID_ = tree_.titles->SelectedID();
}

void App::applyFilter() {
  collection::Collection& c = GetCollection(state_);
  std::string typed = tree_.filterField->Text();
  if (c.Filter() == typed) return;
  noteSelection();
  c.SetFilter(std::move(typed), today_());
  refiltered_ = true;
}

void App::showFilterRow() {
  const collection::Collection& c = GetCollection(state_);
  const bool any = c.Filter().find_first_not_of(" \t") != std::string::npos;
  if (!filterOpen_ && !any) {
    tree_.listPane->HideFilter();
    return;
  }
  tree_.listPane->ShowFilter(filterOpen_, any ? CountOf(c.ShownCount(), c.Size()) : std::string(),
                             c.FilterError());
}

void App::showBook(std::int64_t id) {
  HandleLoadBook(EventLoadBook(id), state_, tree_);
}

void App::selectBook(std::int64_t id) {
  refreshList();
  const auto place = GetCollection(state_).PositionOf(id);
  if (!place) return;
  tree_.titles->SetSelected(static_cast<std::int64_t>(*place));
  selectedID_ = id;
  showBook(id);
}

void App::holdBook(std::int64_t id) {
  held_ = HeldBook{.id = id, .row = tree_.titles->Selected()};
}

void App::releaseBook() {
  draft_.reset();
  if (!held_) return;
  const HeldBook h = *held_;
  held_.reset();
  refreshList();
  ui::List& list = *tree_.titles;
  if (const auto place = h.id != 0 ? GetCollection(state_).PositionOf(h.id) : std::nullopt) {
    list.SetSelected(static_cast<std::int64_t>(*place));
  } else {
    list.SetSelected(
        std::clamp<std::int64_t>(h.row, 0, std::max<std::int64_t>(list.Count() - 1, 0)));
  }
  selectedID_ = list.SelectedID();
  showBook(selectedID_);
}

void App::focusBook(bool book) {
  if (book) {
    HandleEnterBook(state_, tree_);
  } else {
    HandleExitBook(state_, tree_);
  }
}

void App::error(const Error& e) {
  HandleError(EventError(e), screen_, tree_);
}

void App::resize() {
  const term::Size size = screen_.GetSize();
  tree_.container->SetSize(0, 0, size.height, size.width);
  const collection::Collection& c = GetCollection(state_);
  PlaceListTitle(tree_, c.CurrentOrder(), c.Reversed());
  PlaceErrorPopup(tree_, size);
  PlaceQuestionPopup(tree_, size);
  PlaceHelpPopup(tree_, size);
  PlaceStatsPopup(tree_, size);
  PlaceStatus(tree_, size);
  if (tree_.popup->Visible()) PlaceImportPopup(tree_, size);
  if (tree_.exportPopup->Visible()) PlaceExportPopup(tree_, size);
  if (tree_.lendPopup->Visible()) PlaceLendPopup(tree_, size);
  if (tree_.historyPopup->Visible()) PlaceHistoryPopup(tree_, size);
}

Result<LoopEnd> RunMainLoop(Screen& screen, State& state, database::Store& store,
                            const std::function<void(App*)>& running) {
  App app(screen, state, store, WorkingDirectory());
  if (running) running(&app);
  // The app goes after this: whoever was given it lets go of it first.
  struct Gone {
    const std::function<void(App*)>& running;
    ~Gone() {
      if (running) running(nullptr);
    }
  } gone{running};
  const auto loaded = app.LoadBooks();
  if (!loaded) return std::unexpected(loaded.error());
  if (*loaded) return **loaded;
  app.FirstFrame();
  for (;;) {
    // Nothing typed for a while: a look at what the others changed.
    if (!app.Importing() && !screen.WaitForEvent(App::kIdleAfter)) {
      app.Idle();
      continue;
    }
    if (const auto end = app.Turn()) return *end;
  }
}

}  // namespace tomekit::app
