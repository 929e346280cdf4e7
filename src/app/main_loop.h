#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/events.h"
#include "app/handlers.h"
#include "app/screen_tree.h"
#include "app/state.h"
#include "database/store.h"
#include "export/csv_export.h"
#include "importer/csv.h"
#include "importer/text_stream.h"
#include "media/book.h"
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
  void OpenRow();
  void ExitBook();
  void SaveRow();
  void CancelRow();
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
  void CancelDuplicates();

  // When a long import starts showing its progress and how often; for tests.
  void SetImportProgressTiming(ImportProgressTiming timing) { importTiming_ = timing; }
  void PageUp();
  void PageDown();
  void SelectFirst();
  void SelectLast();
  void OpenFilter();
  void KeepFilter();
  void ClearFilter();
  void StepOrder();
  void OpenHelp();
  void CloseHelp();

 private:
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
  // The line the keys type into in this UI state, or nullptr.
  [[nodiscard]] ui::EditableTextLine* editedLine();
  void writeExport(exporter::Replace replace);

  // A file read and waiting for the answer to the duplicate question.
  struct PendingImport {
    std::string path;
    std::vector<media::Book> books;
    std::vector<std::int64_t> lines;  // each book's line in the file
    std::vector<bool> duplicate;
    std::size_t read = 0;
    std::size_t skipped = 0;
    std::string dialect;
    importer::Encoding encoding = importer::Encoding::UTF8;
    std::size_t badCheckDigits = 0;
    std::vector<importer::RefusedRow> readRefused;  // rows the reader made no book of
    std::vector<std::string> fileNotes;             // importer::FileNotes, ValueNotes
    std::vector<std::string> valueNotes;
  };
  class ImportProgress;
  // Reads the file and asks about duplicates or stores it. False when the file could not be
  // opened or read: the popup stays and the turn ends without a redraw.
  bool attemptImport(const EventAttemptImport& ev);
  void answerDuplicates(bool skip);
  void storeImport(PendingImport pending, bool skipDuplicates);
  void finishImport(const PendingImport& pending, const database::BatchResult& result,
                    bool cancelled);
  // Moves the list's selection to row i (kept inside the list) and loads that book, as Down does.
  void selectRow(std::int64_t i);
  // The filter's row as the filter and the collection stand.
  void showFilterRow();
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
  // The book the pane edits: the new book being made, or the one shown.
  [[nodiscard]] media::Book editedBook() const;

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
  std::string rowLimitMessage_;  // "Title: 1,024 characters at most"
  std::optional<LoopEnd> end_;
  bool lastKeyWasTab_ = false;
  bool secondTab_ = false;
  std::optional<PendingImport> pendingImport_;
  ImportProgressTiming importTiming_;
  // The filter and the order the reader chose; the collection is given them whenever it differs,
  // so that one put in place later shows the same.
  std::string filter_;
  collection::Order order_ = collection::Order::Added;
  bool filterOpen_ = false;
  UIState beforeHelp_ = IN_MENU;
};

// Builds the screen tree, draws the first frame and runs turns until EventQuit, or until the
// terminal goes away (end of input, hangup).
LoopEnd RunMainLoop(Screen& screen, State& state, database::Store& store);

}  // namespace tomekit::app
