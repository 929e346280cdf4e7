#include "app/input.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

#include "app/help.h"
#include "collection/order.h"
#include "export/csv_export.h"
#include "launch/editor.h"
#include "media/fields.h"
#include "media/isbn.h"
#include "media/lending.h"
#include "media/loans.h"
#include "term/text.h"
#include "unicode/space.h"
#include "unicode/utf8.h"

namespace tomekit::app {

namespace {

namespace key = term::key;

// Control keys arrive with their control character as the key code.
constexpr int kCtrlL = 'L' & 0x1F;
constexpr const char* kReloadHelp = "draw the screen anew and read every book again";
constexpr int kCtrlR = 'R' & 0x1F;

constexpr KeyBinding kMenuKeys[] = {
    {key::Up, 0, "select the book above", &App::SelectUp},
    {key::Down, 0, "select the book below", &App::SelectDown},
    {key::Enter, 0, "go to the book's details to edit them", &App::EnterBook},
    {key::Rune, U'n', "add a new book", &App::NewBook},
    {key::Rune, U'd', "delete the selected book", &App::AskDelete},
    {key::Delete, 0, "delete the selected book", &App::AskDelete},
    {key::Rune, U'i', "import a CSV file", &App::OpenImport},
    {key::Rune, U'e', "export the listed books to a CSV file", &App::OpenExport},
    {key::Rune, U'q', "quit", &App::Quit},
    {key::Rune, U'k', "select the book above", &App::SelectUp},
    {key::Rune, U'j', "select the book below", &App::SelectDown},
    {key::PageUp, 0, "up by the list's height", &App::PageUp},
    {key::PageDown, 0, "down by the list's height", &App::PageDown},
    {key::Home, 0, "select the first book", &App::SelectFirst},
    {key::End, 0, "select the last book", &App::SelectLast},
    {key::Rune, U'/', "find: filter the list as you type", &App::OpenFilter},
    {key::Escape, 0, "clear the filter", &App::ClearFilter},
    {key::Rune, U'l', "lend the selected book, or take it back when it is out", &App::Lend},
    {key::Rune, U's', "sort: stored, title, author, series, year, rating, read, added, due",
     &App::StepOrder},
    {key::Rune, U'S', "reverse the order", &App::ReverseOrder},
    {key::Rune, U't', "statistics of the listed books", &App::OpenStats},
    {key::Rune, U'u', "undo your last change (an import as a whole, after a question)",
     &App::UndoLast},
    {kCtrlR, 0, "redo the change you last undid", &App::RedoLast},
    {key::Rune, U'h', "history: the latest changes of the collection, by anyone",
     &App::OpenHistory},
    {key::Rune, U'?', "this help", &App::OpenHelp},
    {kCtrlL, 0, kReloadHelp, &App::Reload},
};

constexpr KeyBinding kBookKeys[] = {
    {key::Up, 0, "select the row above", &App::RowUp},
    {key::Down, 0, "select the row below", &App::RowDown},
    {key::PageUp, 0, "up through a long row by the pane's height", &App::RowPageUp},
    {key::PageDown, 0, "down through a long row by the pane's height", &App::RowPageDown},
    {key::Enter, 0, "edit the selected row (flip a yes/no row, step the status)", &App::OpenRow},
    {key::Escape, 0, "back to the list", &App::ExitBook},
    {key::Rune, U'?', "this help", &App::OpenHelp},
    {kCtrlL, 0, kReloadHelp, &App::Reload},
};

constexpr KeyBinding kFilterKeys[] = {
    {key::Enter, 0, "keep the filter, back to the list", &App::KeepFilter},
    {key::Escape, 0, "clear the filter", &App::ClearFilter},
    {key::Up, 0, "select the book above", &App::SelectUp},
    {key::Down, 0, "select the book below", &App::SelectDown},
    {kCtrlL, 0, kReloadHelp, &App::Reload},
};

constexpr int kCtrlS = 'S' & 0x1F;
constexpr int kCtrlX = 'X' & 0x1F;

// A text area takes Enter itself (a line break); Alt-Enter and Ctrl-S save it.
constexpr KeyBinding kEditKeys[] = {
    {key::Enter, 0, "save the row", &App::SaveRow},
    {kCtrlS, 0, "save the row", &App::SaveRow},
    {key::Escape, 0, "close the row without saving", &App::CancelRow},
    {kCtrlX, 0, "open the text in your editor ($VISUAL, $EDITOR)", &App::EditExternally},
};

constexpr KeyBinding kImportKeys[] = {
    {key::Enter, 0, "import the file", &App::SubmitImport},
    {key::Tab, 0, "complete the file or directory name (twice: list the names)",
     &App::CompletePath},
    {key::Escape, 0, "close the popup", &App::CancelImport},
    {key::Up, 0, "scroll the names listed", &App::ScrollUp},
    {key::Down, 0, "scroll the names listed", &App::ScrollDown},
    {key::PageUp, 0, "scroll the names listed by a page", &App::ScrollPageUp},
    {key::PageDown, 0, "scroll the names listed by a page", &App::ScrollPageDown},
};

constexpr KeyBinding kExportKeys[] = {
    {key::Enter, 0, "write the file", &App::SubmitExport},
    {key::Tab, 0, "complete the file or directory name (twice: list the names)",
     &App::CompletePath},
    {key::Escape, 0, "close the popup", &App::CancelExport},
    {key::Up, 0, "scroll the names listed", &App::ScrollUp},
    {key::Down, 0, "scroll the names listed", &App::ScrollDown},
    {key::PageUp, 0, "scroll the names listed by a page", &App::ScrollPageUp},
    {key::PageDown, 0, "scroll the names listed by a page", &App::ScrollPageDown},
};

// Every other key closes the help.
constexpr KeyBinding kHelpKeys[] = {
    {key::Up, 0, "scroll the help", &App::ScrollUp},
    {key::Down, 0, "scroll the help", &App::ScrollDown},
    {key::PageUp, 0, "scroll the help by a page", &App::ScrollPageUp},
    {key::PageDown, 0, "scroll the help by a page", &App::ScrollPageDown},
};

constexpr KeyBinding kStatsKeys[] = {
    {key::Up, 0, "scroll the statistics", &App::ScrollUp},
    {key::Down, 0, "scroll the statistics", &App::ScrollDown},
    {key::PageUp, 0, "scroll the statistics by a page", &App::ScrollPageUp},
    {key::PageDown, 0, "scroll the statistics by a page", &App::ScrollPageDown},
    {key::Escape, 0, "close the statistics", &App::CloseStats},
    {key::Rune, U'q', "close the statistics", &App::CloseStats},
    {key::Rune, U'?', "this help", &App::OpenHelp},
};

constexpr KeyBinding kOverwriteKeys[] = {
    {key::Rune, U'y', "replace the file", &App::ConfirmOverwrite},
    {key::Rune, U'n', "keep the file", &App::CancelOverwrite},
    {key::Escape, 0, "keep the file", &App::CancelOverwrite},
};

constexpr KeyBinding kDuplicateKeys[] = {
    {key::Rune, U's', "import only the books not yet held", &App::SkipDuplicates},
    {key::Rune, U'a', "import every book", &App::AddDuplicates},
    {key::Rune, U'u', "update the books held with the file's values, import the others",
     &App::UpdateDuplicates},
    {key::Escape, 0, "import nothing", &App::CancelDuplicates},
};

constexpr KeyBinding kLendKeys[] = {
    {key::Enter, 0, "lend the book: from today, due in four weeks", &App::SubmitLend},
    {key::Tab, 0, "complete the name from earlier borrowers (twice: list them)",
     &App::CompleteBorrower},
    {key::Escape, 0, "close the popup", &App::CancelLend},
    {key::Up, 0, "scroll the names listed", &App::ScrollUp},
    {key::Down, 0, "scroll the names listed", &App::ScrollDown},
    {key::PageUp, 0, "scroll the names listed by a page", &App::ScrollPageUp},
    {key::PageDown, 0, "scroll the names listed by a page", &App::ScrollPageDown},
};

constexpr KeyBinding kReturnKeys[] = {
    {key::Rune, U'y', "the book is back: the loan ends today", &App::ConfirmReturn},
    {key::Rune, U'n', "the book stays out", &App::CancelReturn},
    {key::Escape, 0, "the book stays out", &App::CancelReturn},
};

constexpr KeyBinding kDeleteKeys[] = {
    {key::Rune, U'y', "delete the book", &App::ConfirmDelete},
    {key::Rune, U'n', "keep the book", &App::CancelDelete},
    {key::Escape, 0, "keep the book", &App::CancelDelete},
};

constexpr KeyBinding kConflictKeys[] = {
    {key::Rune, U'k', "save your value over the one saved elsewhere", &App::KeepMine},
    {key::Rune, U't', "take the value saved elsewhere", &App::TakeTheirs},
    {key::Escape, 0, "back to editing, the other fields as saved elsewhere",
     &App::BackFromConflict},
};

constexpr KeyBinding kHistoryKeys[] = {
    {key::Up, 0, "select the change above", &App::HistoryUp},
    {key::Down, 0, "select the change below", &App::HistoryDown},
    {key::PageUp, 0, "up by a page", &App::HistoryPageUp},
    {key::PageDown, 0, "down by a page", &App::HistoryPageDown},
    {key::Home, 0, "the newest change", &App::HistoryFirst},
    {key::End, 0, "the oldest change", &App::HistoryLast},
    {key::Rune, U'u', "undo the selected change, when nothing later stands in the way",
     &App::UndoSelected},
    {key::Escape, 0, "close the history", &App::CloseHistory},
    {key::Rune, U'q', "close the history", &App::CloseHistory},
    {key::Rune, U'?', "this help", &App::OpenHelp},
};

constexpr KeyBinding kUndoKeys[] = {
    {key::Rune, U'y', "undo the import: its books removed, the books it updated as they were",
     &App::ConfirmUndo},
    {key::Rune, U'n', "keep the import", &App::CancelUndo},
    {key::Escape, 0, "keep the import", &App::CancelUndo},
};

std::size_t OneCharacter(char32_t /*c*/) {
  return 1;
}

// What a character takes of a TEXT column: its UTF-8 bytes (a byte kept from text that was not
// valid UTF-8, held as a lone surrogate, is one).
std::size_t UTF8Bytes(char32_t c) {
  if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF)) return 1;
  if (c < 0x800) return 2;
  return c < 0x10000 ? 3 : 4;
}

// Hyphens and blanks are dropped from an ISBN before it is kept (media::CleanISBN).
std::size_t ISBNCharacter(char32_t c) {
  return c == U'-' || c == U' ' || c == U'\t' ? 0 : 1;
}

bool IsISBN(const media::Field& f) {
  return f.text == &media::Book::ISBN10 || f.text == &media::Book::ISBN13;
}

std::string SizeMessage(const media::Field& f) {
  if (f.size == 0) return fmt::format("{}: {} bytes at most", f.label, FormatCount(f.bytes));
  return fmt::format("{}: {} characters at most", f.label, FormatCount(f.size));
}

std::string CharactersMessage(const media::Field& f, std::size_t most) {
  return fmt::format("{}: {} characters at most", f.label, FormatCount(most));
}

// A rating, a number or a day is a few characters: more is a mistake, told as it is typed.
constexpr std::size_t kShortRow = 10;
// Tags and readings are kept a row each in tables of their own: what one text of them may take
// is held to a TEXT column's size, each tag to its column's (checked as the row is saved).
constexpr std::size_t kListRow = media::kTextColumnBytes;

// How much a row takes before it stops, and what it says when it stops. The ISBN-10 row takes an
// ISBN-13 too, which its save moves to the ISBN-13 row.
struct RowLimit {
  std::size_t most;
  ui::EditableTextLine::Weight weight;
  ui::Message message;
};

RowLimit LimitOf(const media::Field& f) {
  switch (f.kind) {
    case media::FieldKind::Rating:
    case media::FieldKind::Number:
    case media::FieldKind::Date:
      return {kShortRow, OneCharacter, {{CharactersMessage(f, kShortRow)}}};
    case media::FieldKind::Tags:
    case media::FieldKind::Readings:
    case media::FieldKind::Loans:
      return {kListRow, OneCharacter, {{CharactersMessage(f, kListRow)}}};
    default:
      break;
  }
  if (f.text == &media::Book::ISBN10) {
    const std::size_t isbn13 = media::FieldOf(&media::Book::ISBN13).size;
    return {isbn13,
            ISBNCharacter,
            {{SizeMessage(f)},
             {fmt::format(" ({} for an ISBN-13)", FormatCount(isbn13)), ui::Give::Right}}};
  }
  if (IsISBN(f)) return {f.size, ISBNCharacter, {{SizeMessage(f)}}};
  if (f.size == 0) return {f.bytes, UTF8Bytes, {{SizeMessage(f)}}};
  // Authors are stored joined by ";" without the blanks around the names: what is typed is at
  // least as long as what is stored.
  return {f.size, OneCharacter, {{SizeMessage(f)}}};
}

// The hint line takes the width of its new text only as the box is placed again: a longer line
// would be cut at the old one's end.
void SetHintsInPlace(ui::Box& box, std::vector<ui::Hint> hints) {
  box.SetHints(std::move(hints));
  const ui::Rect at = box.Bounds();
  box.SetSize(at.x, at.y, at.h, at.w);
}

// The open reading: begun and not ended, the last such.
media::Reading* OpenReading(media::Book& b) {
  for (auto r = b.Readings.rbegin(); r != b.Readings.rend(); ++r) {
    if (r->Started.Known() && !r->Finished.Known()) return &*r;
  }
  return nullptr;
}

// Enter on the Status row steps it; the readings follow in the same save: a book begun starts a
// reading today (unless one is open already), a book read ends the open one today (or gains one
// that ended today).
void StepStatus(media::Book& b, media::Date today) {
  b.Status = media::NextStatus(b.Status);
  media::Reading* open = OpenReading(b);
  if (b.Status == media::ReadStatus::CurrentlyReading && open == nullptr) {
    b.Readings.push_back({today, {}});
  } else if (b.Status == media::ReadStatus::Read) {
    if (open != nullptr) {
      // A reading begun on a later day (a clock set wrong) ends the day it began, never before.
      open->Finished = std::max(today, open->Started);
    } else {
      b.Readings.push_back({{}, today});
    }
  }
}

// Whether a tag is longer than its column.
bool AnyTagLonger(const media::Book& b, std::size_t most) {
  return std::ranges::any_of(
      b.Tags, [most](const std::string& t) { return unicode::CountCharacters(t) > most; });
}

bool Matches(const KeyBinding& b, const term::KeyEvent& ev) {
  return b.key == ev.Key() && (b.key != key::Rune || b.rune == ev.Rune());
}

}  // namespace

std::span<const KeyBinding> KeyBindings(UIState state) {
  switch (state) {
    case IN_MENU:
      return kMenuKeys;
    case IN_BOOK:
      return kBookKeys;
    case IN_EDIT:
      return kEditKeys;
    case IN_IMPORT:
      return kImportKeys;
    case IN_DELETE:
      return kDeleteKeys;
    case IN_EXPORT:
      return kExportKeys;
    case IN_OVERWRITE:
      return kOverwriteKeys;
    case IN_DUPLICATES:
      return kDuplicateKeys;
    case IN_FILTER:
      return kFilterKeys;
    case IN_HELP:
      return kHelpKeys;
    case IN_STATS:
      return kStatsKeys;
    case IN_LEND:
      return kLendKeys;
    case IN_RETURN:
      return kReturnKeys;
    case IN_CONFLICT:
      return kConflictKeys;
    case IN_HISTORY:
      return kHistoryKeys;
    case IN_UNDO:
      return kUndoKeys;
  }
  return {};
}

void App::HandleKey(const term::KeyEvent& ev) {
  if (tree_.errorPopup->Visible()) {
    // The popup is modal: it takes every key, and only these two close it, or bring the next
    // error waiting.
    if ((ev.Key() == key::Enter || ev.Key() == key::Escape) &&
        !CloseError(tree_, screen_.GetSize())) {
      // The error line put the cursor after its text; the path line shows it again when open.
      screen_.HideCursor();
    }
    return;
  }
  // What the last import or export did stays until the next key.
  HideStatus(tree_);
  // A change whose outcome was not known: the table may answer now.
  settlePending();
  if (tree_.errorPopup->Visible()) return;
  const UIState state = GetUIState(state_);
  if (state == IN_HELP) {
    const auto keys = KeyBindings(state);
    if (const auto b =
            std::ranges::find_if(keys, [&ev](const KeyBinding& k) { return Matches(k, ev); });
        b != keys.end()) {
      (this->*b->action)();
    } else {
      CloseHelp();
    }
    return;
  }
  // The open row's editor takes its keys first (a text area Enter, Up and Down too); what it leaves
  // is the table's.
  if (state == IN_EDIT && tree_.activeBookDetails->HandleKey(ev)) {
    showLimit(*rowEditor_);
    return;
  }
  // A second Tab in a row lists the names a path could be completed with.
  const bool secondTab = ev.Key() == key::Tab && lastKeyWasTab_;
  lastKeyWasTab_ = ev.Key() == key::Tab;
  secondTab_ = secondTab;
  for (const KeyBinding& b : KeyBindings(state)) {
    if (Matches(b, ev)) {
      (this->*b.action)();
      return;
    }
  }
  if (ui::EditableTextLine* line = editedLine()) {
    line->HandleKey(ev);
    showLimit(*line);
  }
}

void App::showLimit(const ui::EditableTextLine& line) {
  if (line.HitLimit() && &line == rowEditor_.get())
    ShowStatus(tree_, screen_.GetSize(), rowLimitMessage_);
}

ui::EditableTextLine* App::editedLine() {
  switch (GetUIState(state_)) {
    case IN_IMPORT:
      return tree_.fileSelector.get();
    case IN_EXPORT:
      return tree_.exportPath.get();
    case IN_EDIT:
      return rowEditor_.get();
    case IN_FILTER:
      return tree_.filterField.get();
    case IN_LEND:
      return tree_.lendName.get();
    default:
      return nullptr;
  }
}

void App::CompletePath() {
  const char* home = std::getenv("HOME");
  const std::string_view h = home != nullptr ? home : "";
  if (GetUIState(state_) == IN_EXPORT) {
    CompleteInPath(*tree_.exportPath, *tree_.exportCompletions, h, secondTab_);
    PlaceExportPopup(tree_, screen_.GetSize());
  } else {
    CompleteInPath(tree_, h, secondTab_);
    PlaceImportPopup(tree_, screen_.GetSize());
  }
}

ui::Scrollable* App::scrolled() {
  switch (GetUIState(state_)) {
    case IN_HELP:
      return tree_.helpText.get();
    case IN_STATS:
      return tree_.statsChart.get();
    case IN_IMPORT:
      return tree_.completions->Visible() ? tree_.completions.get() : nullptr;
    case IN_EXPORT:
      return tree_.exportCompletions->Visible() ? tree_.exportCompletions.get() : nullptr;
    case IN_LEND:
      return tree_.lendCompletions->Visible() ? tree_.lendCompletions.get() : nullptr;
    default:
      return nullptr;
  }
}

void App::ScrollUp() {
  if (ui::Scrollable* s = scrolled()) s->ScrollBy(-1);
}

void App::ScrollDown() {
  if (ui::Scrollable* s = scrolled()) s->ScrollBy(1);
}

void App::ScrollPageUp() {
  if (ui::Scrollable* s = scrolled()) s->PageBy(-1);
}

void App::ScrollPageDown() {
  if (ui::Scrollable* s = scrolled()) s->PageBy(1);
}

void App::SelectUp() {
  ui::List& list = *tree_.titles;
  if (list.Selected() > 0) {
    list.SetSelected(list.Selected() - 1);
    screen_.PostEvent(NewEventLoadBook(list.SelectedID()));
  }
}

void App::SelectDown() {
  ui::List& list = *tree_.titles;
  if (list.Selected() < list.Count() - 1) {
    list.SetSelected(list.Selected() + 1);
    screen_.PostEvent(NewEventLoadBook(list.SelectedID()));
  }
}

void App::EnterBook() {
  screen_.PostEvent(NewEventEnterBook());
}

void App::OpenImport() {
  screen_.PostEvent(NewEventOpenImport());
}

void App::Quit() {
  screen_.PostEvent(NewEventQuit());
}

void App::SubmitImport() {
  screen_.PostEvent(NewEventAttemptImport(tree_.fileSelector->Text()));
}

void App::CancelImport() {
  tree_.fileSelector->SetText(tree_.wd);
  tree_.fileSelector->ResetCursor(false);
  screen_.PostEvent(NewEventCloseImport());
}

void App::NewBook() {
  // Owned (as Book's default has it) and added today.
  draft_ = media::Book{};
  draft_->Added = today_();
  holdBook(0);
  draftUID_ = database::NewBookUID();
  tree_.activeBookDetails->SetBook(std::make_shared<const media::Book>(*draft_));
  focusBook(true);
  tree_.activeBookDetails->SelectRow(0);
  tree_.activeBookDetails->SetSelectionVisible(true);
  OpenRow();
}

void App::AskDelete() {
  const std::int64_t id = tree_.titles->SelectedID();
  const std::optional<media::Book> b = GetCollection(state_).Find(id);
  if (!b) return;
  deleting_ = id;
  screen_.PostEvent(NewEventAsk(Question::Delete, fmt::format("Delete \"{}\"?", b->Title)));
}

void App::ConfirmDelete() {
  const std::int64_t id = std::exchange(deleting_, 0);
  CancelDelete();
  deleteShown(id);
}

void App::CancelDelete() {
  screen_.PostEvent(NewEventCloseQuestion(Question::Delete));
}

void App::RowUp() {
  tree_.activeBookDetails->Up();
}

void App::RowDown() {
  tree_.activeBookDetails->Down();
}

void App::RowPageUp() {
  tree_.activeBookDetails->PageUp();
}

void App::RowPageDown() {
  tree_.activeBookDetails->PageDown();
}

media::Book App::editedBook() const {
  if (draft_) return *draft_;
  const media::Book* shown = tree_.activeBookDetails->Book();
  return shown != nullptr ? *shown : media::Book{};
}

void App::OpenRow() {
  ui::BookDetails& d = *tree_.activeBookDetails;
  const std::int64_t row = d.SelectedRow();
  if (row < 0 || row >= d.RowCount()) return;
  const media::Field& f = *media::DetailsOrder()[static_cast<std::size_t>(row)];
  const media::Book b = editedBook();
  if (f.kind == media::FieldKind::Flag) {
    // A yes/no row has nothing to type: Enter flips it and stores it.
    rowEditor_ = ui::NewEditableTextLine(b.*f.flag ? "false" : "true");
    SaveRow();
    return;
  }
  if (f.kind == media::FieldKind::Status) {
    // Nor has the status: Enter steps it and stores it.
    media::Book stepped = b;
    StepStatus(stepped, today_());
    storeRow(f, b, std::move(stepped));
    return;
  }
  // The open loan as "Anna, due 2026-12-29": the past loans are not typed over.
  rowEditor_ = ui::NewEditableTextLine(
      f.kind == media::FieldKind::Loans ? media::LoanEditText(b.Loans) : media::EditValue(b, f));
  rowEditor_->SetMultiline(f.multiline);
  rowEditor_->ResetCursor(false);
  // The row stops where its column does, so that the server has nothing to refuse for its size.
  RowLimit limit = LimitOf(f);
  rowEditor_->SetLimit(limit.most, limit.weight);
  rowLimitMessage_ = std::move(limit.message);
  d.OpenRow(rowEditor_);
  SetHintsInPlace(*tree_.activeBook, f.multiline ? TextAreaHints() : EditHints());
  SetUIState(state_, IN_EDIT);
}

void App::SaveRow() {
  ui::BookDetails& d = *tree_.activeBookDetails;
  const media::Field& f = *media::DetailsOrder()[static_cast<std::size_t>(d.SelectedRow())];
  const media::Book before = editedBook();
  media::Book b = before;
  if (IsISBN(f)) {
    // Cleaned as an import cleans it; an ISBN of the other row's shape goes to that row.
    const std::string isbn = media::CleanISBN(rowEditor_->Text());
    const media::ISBNShape shape = media::ShapeOfISBN(isbn);
    const media::Field* to = &f;
    if (shape == media::ISBNShape::ISBN13) to = &media::FieldOf(&media::Book::ISBN13);
    if (shape == media::ISBNShape::ISBN10) to = &media::FieldOf(&media::Book::ISBN10);
    if (isbn.size() > to->size) return error(Error(SizeMessage(*to)));
    b.*f.text = "";
    b.*to->text = isbn;
  } else if (Status parsed = f.kind == media::FieldKind::Loans
                                 ? media::SetLoanEditText(b.Loans, rowEditor_->Text(), today_())
                                 : media::SetEditValue(b, f, rowEditor_->Text());
             !parsed) {
    // Refused before the server is asked: the row stays open with what was typed, and its edge
    // says what the row takes, as it says the row's size.
    return ShowStatus(tree_, screen_.GetSize(), {{parsed.error().Message(), ui::Give::Right}});
  } else if (f.kind == media::FieldKind::Tags && AnyTagLonger(b, f.size)) {
    return ShowStatus(
        tree_, screen_.GetSize(),
        {{fmt::format("Tags: {} characters a tag at most", FormatCount(f.size)), ui::Give::Right}});
  }
  storeRow(f, before, std::move(b));
}

void App::storeRow(const media::Field& f, const media::Book& before, media::Book b) {
  collection::Collection& c = GetCollection(state_);
  if (b.ID == 0) {
    const auto id = store_.AddBookWithUID(b, draftUID_);
    // Refused: the row stays open with what was typed, the collection as stored.
    if (!id) {
      return settle({Unsettled::Kind::Add, 0, draftUID_, &f, b, store_.AnswerLost()}, id.error());
    }
    b.ID = *id;
    draft_.reset();
    draftUID_.clear();
    // The pane keeps the book it made, listed or not.
    if (held_) held_->id = b.ID;
    // A lost answer's book may be listed already, found since by its identifier.
    if (!c.Update(b)) c.Add(b);
  } else {
    // Only the row edited is written: another instance's change to the book's other rows stays.
    if (const Status updated = store_.UpdateBook(before, b); !updated) {
      if (store_.Conflicted()) return askConflict(f, before, b);
      return settle({Unsettled::Kind::Update, b.ID, {}, &f, b, store_.AnswerLost()},
                    updated.error());
    }
    c.Update(b);
  }
  CancelRow();
  tree_.activeBookDetails->SetBook(std::make_shared<const media::Book>(b));
  selectBook(b.ID);
}

void App::EditExternally() {
  if (!rowEditor_ || !rowEditor_->Multiline()) return;
  const std::string text = rowEditor_->Text();
  std::optional<Result<std::string>> edited;
  screen_.HandOver([&] { edited = launch::EditText(text); });
  if (!edited || !*edited) {
    const std::string why = edited ? edited->error().Message() : "the editor did not run";
    ShowStatus(tree_, screen_.GetSize(), {{why + "; the text is as it was"}});
    return;
  }
  // Back as a paste: held to the row's size, its line breaks kept; stored only by Ctrl-S.
  rowEditor_->SetText("");
  tree_.activeBookDetails->Paste(term::DecodeUTF8Escaped(**edited));
  showLimit(*rowEditor_);
}

void App::CancelRow() {
  tree_.activeBookDetails->CloseRow();
  rowEditor_.reset();
  screen_.HideCursor();
  SetHintsInPlace(*tree_.activeBook, BookHints());
  SetUIState(state_, IN_BOOK);
}

void App::ExitBook() {
  tree_.activeBookDetails->SetSelectionVisible(false);
  // A new book left before its first save stores nothing; the list's book comes back.
  draftUID_.clear();
  releaseBook();
  screen_.PostEvent(NewEventExitBook());
}

void App::OpenExport() {
  screen_.PostEvent(NewEventOpenExport());
}

void App::CancelExport() {
  screen_.PostEvent(NewEventCloseExport());
}

void App::SubmitExport() {
  writeExport(exporter::Replace::No);
}

void App::ConfirmOverwrite() {
  screen_.PostEvent(NewEventCloseQuestion(Question::Overwrite));
  writeExport(exporter::Replace::Yes);
}

void App::CancelOverwrite() {
  screen_.PostEvent(NewEventCloseQuestion(Question::Overwrite));
}

void App::writeExport(exporter::Replace replace) {
  const std::string path = tree_.exportPath->Text();
  // The books listed, in the list's order.
  const collection::Collection& c = GetCollection(state_);
  const auto written = exporter::WriteCSVFile(
      path, c.ShownCount(), [&c](std::size_t i) { return c.ShownAt(i); }, replace);
  if (!written) return error(written.error());
  if (std::holds_alternative<exporter::FileExists>(*written)) {
    screen_.PostEvent(NewEventAsk(Question::Overwrite,
                                  fmt::format("\"{}\" exists. Replace it?",
                                              std::filesystem::path(path).filename().string())));
    return;
  }
  const auto& done = std::get<exporter::Written>(*written);
  CancelExport();
  ShowStatus(tree_, screen_.GetSize(),
             {{path, ui::Give::Middle}, {fmt::format(": {} exported", FormatCount(done.books))}},
             "export");
}

void App::selectRow(std::int64_t i) {
  ui::List& list = *tree_.titles;
  if (list.Count() == 0) return;
  const std::int64_t row = std::clamp<std::int64_t>(i, 0, list.Count() - 1);
  if (row == list.Selected()) return;
  list.SetSelected(row);
  screen_.PostEvent(NewEventLoadBook(list.SelectedID()));
}

void App::PageUp() {
  const ui::List& list = *tree_.titles;
  selectRow(list.Selected() - std::max<std::int64_t>(list.H(), 1));
}

void App::PageDown() {
  const ui::List& list = *tree_.titles;
  selectRow(list.Selected() + std::max<std::int64_t>(list.H(), 1));
}

void App::SelectFirst() {
  selectRow(0);
}

void App::SelectLast() {
  selectRow(tree_.titles->Count() - 1);
}

void App::OpenFilter() {
  filterOpen_ = true;
  tree_.filterField->SetText(std::string(GetCollection(state_).Filter()));
  SetUIState(state_, IN_FILTER);
  showFilterRow();
}

void App::KeepFilter() {
  // What was typed in this turn too.
  if (GetUIState(state_) == IN_FILTER) applyFilter();
  filterOpen_ = false;
  screen_.HideCursor();
  SetUIState(state_, IN_MENU);
  showFilterRow();
}

void App::ClearFilter() {
  tree_.filterField->SetText("");
  applyFilter();
  KeepFilter();
  refreshList();
}

void App::StepOrder() {
  collection::Collection& c = GetCollection(state_);
  const collection::Order order = collection::NextOrder(c.CurrentOrder());
  noteSelection();
  c.SetOrder(order);
  PlaceListTitle(tree_, order, c.Reversed());
  refreshList();
}

void App::ReverseOrder() {
  collection::Collection& c = GetCollection(state_);
  noteSelection();
  c.SetReversed(!c.Reversed());
  PlaceListTitle(tree_, c.CurrentOrder(), c.Reversed());
  refreshList();
}

namespace {

const media::Field& loanField() {
  static const media::Field* const f = [] {
    for (const media::Field& field : media::kFields) {
      if (field.kind == media::FieldKind::Loans) return &field;
    }
    return static_cast<const media::Field*>(nullptr);
  }();
  assert(f != nullptr);
  return *f;
}

}  // namespace

void App::Lend() {
  const std::optional<media::Book> b = GetCollection(state_).Find(tree_.titles->SelectedID());
  if (!b) return;
  if (const media::Loan* open = media::OpenLoan(*b)) {
    screen_.PostEvent(NewEventAsk(Question::Return,
                                  fmt::format("\"{}\" back from {}?", b->Title, open->Borrower)));
    return;
  }
  tree_.lendName->SetText("");
  tree_.lendName->ResetCursor(true);
  tree_.lendCompletions->SetVisible(false);
  PlaceLendPopup(tree_, screen_.GetSize());
  tree_.lendPopup->SetVisible(true);
  tree_.menu->SetStyle(tree_.palette.inactive);
  SetUIState(state_, IN_LEND);
}

void App::CancelLend() {
  tree_.lendPopup->SetVisible(false);
  tree_.lendCompletions->SetVisible(false);
  screen_.HideCursor();
  tree_.menu->SetStyle(tree_.palette.active);
  SetUIState(state_, IN_MENU);
}

void App::CompleteBorrower() {
  // The names of every loan held, once each: the views point into the collection, which does not
  // change while Tab completes.
  const collection::Collection& c = GetCollection(state_);
  const media::Field& f = loanField();
  std::vector<std::string_view> names;
  for (const collection::BookView& b : c.All()) {
    std::string_view loans = b.Stored(f);
    while (!loans.empty()) {
      const std::size_t end = loans.find('\n');
      const std::string_view line = loans.substr(0, end);
      names.push_back(line.substr(0, line.find('\t')));
      loans = end == std::string_view::npos ? std::string_view{} : loans.substr(end + 1);
    }
  }
  std::ranges::sort(names);
  const auto [from, to] = std::ranges::unique(names);
  names.erase(from, to);
  std::erase(names, std::string_view{});
  CompleteInName(tree_, names, secondTab_);
  PlaceLendPopup(tree_, screen_.GetSize());
}

void App::SubmitLend() {
  const std::string name(unicode::TrimSpace(tree_.lendName->Text()));
  const std::optional<media::Book> before = GetCollection(state_).Find(tree_.titles->SelectedID());
  if (!before) return CancelLend();
  media::Book b = *before;
  // The popup's name, lent today as the Loan row lends it without a due day typed.
  if (const Status lent = media::SetLoanEditText(b.Loans, name, today_()); !lent || name.empty()) {
    return ShowStatus(tree_, screen_.GetSize(), {{"Lend: a name to lend the book to"}});
  }
  storeLoans(*before, b);
}

void App::ConfirmReturn() {
  const std::optional<media::Book> before = GetCollection(state_).Find(tree_.titles->SelectedID());
  // Closed at once, not by an event: a conflict asks its own question in its place.
  HandleCloseQuestion(EventCloseQuestion(Question::Return), state_, tree_);
  if (!before || media::OpenLoan(*before) == nullptr) return;
  media::Book b = *before;
  // Never back before it went (a clock set wrong).
  b.Loans.back().Returned = std::max(today_(), b.Loans.back().Lent);
  storeLoans(*before, b);
}

void App::CancelReturn() {
  screen_.PostEvent(NewEventCloseQuestion(Question::Return));
}

void App::storeLoans(const media::Book& before, const media::Book& b) {
  if (GetUIState(state_) == IN_LEND) CancelLend();
  // Only the loans are written, through the store's UpdateBook as a row's save is.
  if (const Status updated = store_.UpdateBook(before, b); !updated) {
    if (store_.Conflicted()) return askConflict(loanField(), before, b);
    return settle({Unsettled::Kind::Update, b.ID, {}, &loanField(), b, store_.AnswerLost()},
                  updated.error());
  }
  noteSelection();
  GetCollection(state_).Update(b);
  refreshList();
  showBook(b.ID);
}

void App::OpenHelp() {
  screen_.PostEvent(NewEventOpenHelp());
}

void App::CloseHelp() {
  screen_.PostEvent(NewEventCloseHelp());
}

void App::OpenStats() {
  screen_.PostEvent(NewEventOpenStats());
}

void App::CloseStats() {
  screen_.PostEvent(NewEventCloseStats());
}

}  // namespace tomekit::app
