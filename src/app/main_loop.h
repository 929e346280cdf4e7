#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/events.h"
#include "app/handlers.h"
#include "app/screen_tree.h"
#include "app/state.h"
#include "changelog/log.h"
#include "database/store.h"
#include "export/csv_export.h"
#include "importer/csv.h"
#include "importer/text_stream.h"
#include "media/book.h"
#include "media/date.h"
#include "media/fields.h"
#include "term/event.h"
#include "term/screen.h"

namespace tomekit::app {

enum class LoopEnd { Quit, TerminalGone };

class App;

// One key of a UI state: the key code (for key::Rune, the character too), what it does in the
// help, and the action. A table per UI state, so that a new key is one line.
struct KeyBinding {
  int key;
  char32_t rune;
  const char* help;
  void (App::*action)();
};

// The bindings of a UI state, in the order the help lists them.
[[nodiscard]] std::span<const KeyBinding> KeyBindings(UIState state);

// The screen tree and the turns of the main loop, callable one at a time so that tests and
// benchmarks can drive them on an in-memory screen.
class App {
 public:
  // Builds the screen tree from the collection in the state store.
  App(Screen& screen, State& state, database::Store& store, std::string wd);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Clear, size, draw the panes, sync; IN_MENU; the first EventLoadBook.
  void FirstFrame();
  // Reads the collection from the store: the frame at once with "loading N books…" over it, then
  // slices of the books in ID order, the progress drawn and the signals, a resize, q and Ctrl-C
  // looked at between two; every other key waits in the queue for the list. Puts the collection
  // built from the slices in the state store. LoopEnd::Quit when q or Ctrl-C ended it, the store's
  // error when a statement failed.
  [[nodiscard]] Result<std::optional<LoopEnd>> LoadBooks();
  // The rows of a load's slice; for tests.
  void SetLoadSlice(std::size_t rows) { loadSlice_ = rows; }
  static constexpr std::size_t kLoadSlice = 20000;
  // How often a load draws its progress; 0 for every slice (tests).
  void SetLoadFrameEvery(std::chrono::milliseconds every) { loadFrameEvery_ = every; }
  // The day a new book is added and a reading begins or ends; media::Today unless a test fixes
  // it.
  void SetToday(std::function<media::Date()> today) { today_ = std::move(today); }
  // One turn: polls (waiting) for the next event, handles it and every event already waiting
  // behind it, then draws one frame. Returns how the loop ends when this turn ends it.
  std::optional<LoopEnd> Turn();
  // Dispatches one event, then redraws unless the event ended the loop or the turn.
  std::optional<LoopEnd> HandleEvent(const Event& ev);
  // The key handler: the error popup takes every key while shown; otherwise the UI state's table,
  // and in the states that edit a line, the line editor.
  void HandleKey(const term::KeyEvent& ev);
  // The list from the collection, the panes, the popups, show.
  void Redraw();

  [[nodiscard]] const ScreenTree& Tree() const { return tree_; }
  // Whether an import runs: the turns step it until it ends or asks about duplicates.
  [[nodiscard]] bool Importing() const;
  // Stops an import's threads and waits for them, so that the store is the caller's alone: for
  // an end signal, which quits the connection from the loop's flow while a batch may be stored.
  void StopStoring();

  // The store's wait hook: while a statement waits, takes a resize (and draws the frame anew),
  // says "waiting for the server…" on the list's bottom edge once it has waited half a second,
  // and returns false (stop waiting) on Esc or Ctrl-C.
  bool WaitTick(std::chrono::milliseconds waited);
  static constexpr std::chrono::milliseconds kWaitingShownAfter{500};

  // Key actions, named in the tables.
  void SelectUp();
  void SelectDown();
  void EnterBook();
  void OpenImport();
  void Quit();
  void NewBook();
  void AskDelete();
  void ConfirmDelete();
  void CancelDelete();
  void RowUp();
  void RowDown();
  void RowPageUp();
  void RowPageDown();
  void OpenRow();
  void ExitBook();
  void SaveRow();
  void CancelRow();
  // Ctrl-X in a text area: the text in the user's editor, the terminal handed over meanwhile.
  void EditExternally();
  void SubmitImport();
  void CancelImport();
  void CompletePath();
  void OpenExport();
  void SubmitExport();
  void CancelExport();
  void ConfirmOverwrite();
  void CancelOverwrite();
  void SkipDuplicates();
  void AddDuplicates();
  void UpdateDuplicates();
  void CancelDuplicates();

  // When a long import starts showing its progress, how often, and the sizes of its slices; for
  // tests.
  void SetImportProgressTiming(ImportProgressTiming timing) { importTiming_ = timing; }
  void PageUp();
  void PageDown();
  void SelectFirst();
  void SelectLast();
  void OpenFilter();
  void KeepFilter();
  void ClearFilter();
  void StepOrder();
  void ReverseOrder();
  void OpenHelp();
  void CloseHelp();
  void OpenStats();
  void CloseStats();
  // l: a book in opens the lend popup, a book out asks whether it came back.
  void Lend();
  void SubmitLend();
  void CancelLend();
  void CompleteBorrower();
  void ConfirmReturn();
  void CancelReturn();
  // The help, the statistics, or the names a path's completion lists, by a row or a page.
  void ScrollUp();
  void ScrollDown();
  void ScrollPageUp();
  void ScrollPageDown();
  // u takes back the user's last change (an import after a question), Ctrl-R makes the last one
  // taken back again; h lists the latest changes, where u takes back the selected one
  // (undo_flow.cpp).
  void UndoLast();
  void RedoLast();
  void ConfirmUndo();
  void CancelUndo();
  void OpenHistory();
  void CloseHistory();
  void UndoSelected();
  void HistoryUp();
  void HistoryDown();
  void HistoryPageUp();
  void HistoryPageDown();
  void HistoryFirst();
  void HistoryLast();

  // While nobody types (about once a second, and never while an import runs): one look at the
  // store's log, the books other instances changed patched into the collection and drawn; nothing
  // read but the one query and nothing drawn when nothing changed. The first steps also prune the
  // log's oldest rows, a batch a step. A look that fails is quiet and made again next time.
  void Idle();
  static constexpr std::chrono::milliseconds kIdleAfter{1000};
  // Ctrl-L: the screen drawn anew and the whole collection read again, the filter, the order and
  // the selected book kept; for changes that other programs made without a row in the log.
  void Reload();
  // The conflict question's keys: save mine over theirs, take theirs, or back to the row.
  void KeepMine();
  void TakeTheirs();
  void BackFromConflict();
  // The state the conflict question was asked from (where Esc goes back to), while it is asked.
  [[nodiscard]] std::optional<UIState> ConflictFrom() const {
    return conflict_ ? std::optional<UIState>(conflict_->from) : std::nullopt;
  }

 private:
  // The stack, the change the question asks about and the history's lines read so far.
  struct UndoFlow;
  // Takes back (or makes again) the change the flow holds; the message on the list's edge, the
  // books it changed read again.
  void ensureUndo();
  void undoPending();
  void closeUndoQuestion();
  // The books with these IDs read again: those held added or replaced, the others removed.
  void patchBooks(const std::vector<std::int64_t>& ids);
  // The history's lines from the newest (again), or the next page of older ones; false (the error
  // shown) when the log could not be read.
  bool readHistory(bool more);
  // Dispatches one event without drawing; nullopt unless it ends the loop, false in `draw` when
  // the turn must end without a frame.
  std::optional<LoopEnd> dispatch(const Event& ev, bool& draw);
  // The list follows the collection: its source, its selection, and the details of the book it
  // selects.
  void refreshList();
  void resize();
  // Shows the book with this ID in the details (a copy, so nothing that happens to the
  // collection can pull it from under the pane), or the empty book.
  void showBook(std::int64_t id);
  // Moves the list's selection onto the book with this ID, if it is listed, and shows it.
  void selectBook(std::int64_t id);
  // The pane takes hold of the book it shows (or of the new book) as it gets the focus, and lets
  // go of it when it loses the focus: the list's selection then goes back to the book, or, when
  // the book is no longer listed, to the row it left, as after a delete.
  void holdBook(std::int64_t id);
  void releaseBook();
  void focusBook(bool book);
  // Says on the bottom edge that the open row is full when the line's last key or paste hit its
  // limit.
  void showLimit(const ui::EditableTextLine& line);
  // What the scroll keys scroll in this UI state, or nullptr.
  [[nodiscard]] ui::Scrollable* scrolled();
  // The line the keys type into in this UI state, or nullptr.
  [[nodiscard]] ui::EditableTextLine* editedLine();
  void writeExport(exporter::Replace replace);

  // The import running or waiting for the answer to the duplicate question, and its steps.
  struct ImportJob;
  struct ImportStored;
  // Opens the file and reads its header, and makes the import that the turns then step. False
  // when the file could not be opened or its header read: the popup stays and the turn ends
  // without a redraw.
  bool attemptImport(const EventAttemptImport& ev);
  // Slices of the import for about a frame's time, the cancel key and the signals looked at
  // between two, then the progress line.
  void runImport();
  void importSlice();
  void checkSlice();
  void endCheck();
  void startStore();
  // Lists the batch the store has done with and hands it the next one.
  void storeSlice();
  // Reads (or takes the batch read ahead), drops the books held when asked to, and hands the
  // batch to the store; false when the import ended instead.
  bool handOver();
  // What the store did with the batch it was handed, once it is done; the store's wait hook is
  // the app's again.
  ImportStored takeStored();
  // Counts what the store did with a batch and adds the books it stored to the collection.
  void listStored(ImportStored s);
  [[nodiscard]] ui::Message importProgress() const;
  enum class Answer : std::uint8_t { Skip, Add, Update };
  void answerDuplicates(Answer answer);
  // The held books a stored batch updated, counted and put in the collection.
  void listUpdated(const ImportStored& s);
  void resumeImport();
  // The first reading failed: nothing stored, the popup stays under the error.
  void failImport(const Error& e);
  // Posts the error of an attempt that stored nothing; no attempt starts until it is shown.
  void postAttemptError(Error e);
  // The summary (and the refused rows), the collection settled, the popup closed.
  void endImport(bool cancelled, std::optional<Error> error = std::nullopt);
  // Moves the list's selection to row i (kept inside the list) and loads that book, as Down does.
  void selectRow(std::int64_t i);
  // The filter's row as the filter and the collection stand.
  void showFilterRow();
  // The collection takes the filter as its field holds it.
  void applyFilter();
  // Keys handled since the last refresh may have moved the selection (several keys share a turn
  // when they come faster than frames): while the list still shows the collection as it was
  // listed, its selected row is the book selected. Before the collection changes.
  void noteSelection();
  void error(const Error& e);

  // A change whose statement failed: what the table holds decides what the screen shows.
  struct Unsettled {
    enum class Kind { Add, Update, Delete };
    Kind kind = Kind::Update;
    std::int64_t id = 0;                  // Update, Delete
    std::string uid;                      // Add
    const media::Field* field = nullptr;  // Update: the row saved
    media::Book wanted;                   // Add, Update
    bool answerLost = false;              // the statement may have been done all the same
  };
  // After a failed statement: reads the book again (unless the user stopped the wait) and shows
  // what the table holds, with the error and what became of the change in the error popup. A
  // change whose outcome cannot be read yet is read again at the next key.
  void settle(Unsettled change, const Error& e);
  // Reads what the table holds for the change and shows it; the words for the popup, or nullopt
  // when the server could not be read. now: the change was just made, its row may be closed.
  std::optional<std::string> settleOne(const Unsettled& change, bool now);
  void settlePending();
  // Takes back the waiting message once the statement has its answer.
  void endWait();
  // Makes WaitTick the store's wait hook: the statements the main loop runs wait with the screen.
  void hookWaits();
  // The book the pane edits: the new book being made, or the one shown.
  [[nodiscard]] media::Book editedBook() const;
  // Stores row f's change from before to b (the new book's first save adds it), shows it and
  // closes the row; a change the store refused is settled and the row kept.
  void storeRow(const media::Field& f, const media::Book& before, media::Book b);
  // Stores the selected book's new loans (lent or back), shows it, and closes what asked.
  void storeLoans(const media::Book& before, const media::Book& b);

  // Where the look at the log starts: the log's last ID read before the collection was; none
  // until it could be read.
  void startLooking(std::optional<std::int64_t> last);
  // Whether a row is open for typing, or the conflict question asks about a save.
  [[nodiscard]] bool rowOpen() const;
  // The books with these IDs as the store now holds them (held) patched into the collection: a
  // book held replaced, a new one added, one absent removed. The book of an open row waits.
  void patchBooks(std::span<const std::int64_t> ids, const std::vector<media::Book>& held);
  // A save that found a field changed elsewhere: the book read again and the question asked (or,
  // the book gone, said so). f is the row saved; before the book as it was shown, mine as saved.
  void askConflict(const media::Field& f, const media::Book& before, const media::Book& mine);
  void closeConflict();
  // The list's delete question answered yes: the book as shown deleted, or asked about again when
  // it changed elsewhere since.
  void deleteShown(std::int64_t id);

  Screen& screen_;
  State& state_;
  database::Store& store_;
  ScreenTree tree_;
  std::shared_ptr<ui::ListSource> listSource_;
  const collection::Collection* listed_ = nullptr;
  std::uint64_t listedVersion_ = 0;
  std::int64_t selectedID_ = 0;  // the book the list selected at the last refresh
  // A new book that has not been stored yet; its first saved row stores it.
  std::optional<media::Book> draft_;
  // The book the pane holds while it has the focus: whatever the filter, the order or a new
  // collection do to the list, the pane shows and saves this book (ID 0: the new book, until its
  // first save gives it an ID) and no other. `row` is the list's row when the pane took it.
  struct HeldBook {
    std::int64_t id = 0;
    std::int64_t row = 0;
  };
  std::optional<HeldBook> held_;
  // The new book's identifier, kept for every attempt to store it: a second Enter after a lost
  // answer finds the book stored by the first.
  std::string draftUID_;
  std::vector<Unsettled> unsettled_;
  bool waitingShown_ = false;
  bool waitStopped_ = false;
  std::shared_ptr<ui::EditableTextLine> rowEditor_;
  ui::Message rowLimitMessage_;  // "Title: 1,024 characters at most"
  std::optional<LoopEnd> end_;
  bool lastKeyWasTab_ = false;
  bool secondTab_ = false;
  std::unique_ptr<ImportJob> import_;
  ImportProgressTiming importTiming_;
  // The filter changed since the list was last refreshed: it selects its first match.
  bool refiltered_ = false;
  bool filterOpen_ = false;
  int attemptErrors_ = 0;  // errors of failed attempts posted and not yet shown
  std::size_t loadSlice_ = kLoadSlice;
  std::chrono::milliseconds loadFrameEvery_{40};
  std::function<media::Date()> today_ = media::Today;

  std::optional<changelog::LogCursor> cursor_;
  std::int64_t logStep_ = 1;
  bool pruned_ = false;
  // Books changed elsewhere while their row was open: read again once it is closed.
  std::vector<std::int64_t> waiting_;
  // The save the conflict question asks about: the book as it was shown, as saved, as the store
  // holds it now, the field named, and the state the save was made from.
  struct Conflict {
    media::Book before;
    media::Book mine;
    media::Book theirs;
    const media::Field* field = nullptr;
    UIState from = IN_MENU;
  };
  std::optional<Conflict> conflict_;
  // The book the delete question asks about: the list's selection may move meanwhile.
  std::int64_t deleting_ = 0;
  std::shared_ptr<UndoFlow> undo_;
  // The log's last ID when the program started: u takes back this instance's changes and those
  // made before it started.
  std::int64_t startLog_ = 0;
};

// Builds the screen tree, loads the books, draws the first frame and runs turns until EventQuit, or
// until the terminal goes away (end of input, hangup). running, when set, is given the app once it
// is made and nullptr before it goes (for an end signal's last words: see App::StopStoring). The
// collection is loaded first (App::LoadBooks); its error ends the loop before anything else.
Result<LoopEnd> RunMainLoop(Screen& screen, State& state, database::Store& store,
                            const std::function<void(App*)>& running = {});

}  // namespace tomekit::app
