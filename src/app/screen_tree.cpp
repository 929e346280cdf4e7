#include "app/screen_tree.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <vector>

#include "app/history_popup.h"
#include "app/stats_popup.h"
#include "complete/name_completion.h"
#include "complete/path_completion.h"
#include "imports/import_steps.h"
#include "term/text.h"
#include "ui/cells.h"
#include "ui/wrap.h"

namespace tomekit::app {

namespace {

constexpr std::string_view kErrorTitle = "error";
constexpr std::string_view kErrorHint = "⏎ close";
constexpr std::string_view kNextErrorHint = "⏎ next";

std::string ErrorTitle(const ErrorsToShow& e) {
  const std::size_t total = e.shown + e.waiting.size();
  if (total <= 1) return std::string(kErrorTitle);
  return fmt::format("{} {} of {}", kErrorTitle, e.shown, total);
}

std::string_view ErrorHint(const ErrorsToShow& e) {
  return e.waiting.empty() ? kErrorHint : kNextErrorHint;
}

}  // namespace

std::vector<ui::Hint> ListHints() {
  return {
      {"˄˅ select", "˄˅", 1},   {"⏎ edit", "⏎", 1},     {"(n)ew", "(n)", 2}, {"(d)elete", "(d)", 3},
      {"(i)mport", "(i)mp", 0}, {"(e)xport", "(e)", 3}, {"(q)uit", "", 0},   {"(/)find", "(/)", 3},
      {"(s)ort", "(s)", 3},     {"(?)help", "(?)", 0},
  };
}

std::string ListTitle(collection::Order order, bool reversed, std::int64_t cells) {
  std::string named = collection::OrderTitle(order, reversed);
  if (named.empty()) return "tomekit";
  std::string full = "tomekit · " + named;
  if (term::DisplayWidth(full) <= cells) return full;
  if (term::DisplayWidth(named) <= cells) return named;
  if (order == collection::Order::Stored) return "reversed";
  return fmt::format("{}{}", reversed ? "-" : "", collection::OrderName(order));
}

void PlaceListTitle(const ScreenTree& tree, collection::Order order, bool reversed) {
  // The title runs from two cells in to the cell before the right corner, with a blank each side.
  tree.menu->SetTitle(ListTitle(order, reversed, std::max<std::int64_t>(tree.menu->W() - 5, 0)));
}

std::string FormatCount(std::size_t n) {
  return imports::FormatCount(n);
}

std::string CountOf(std::size_t shown, std::size_t total) {
  return FormatCount(shown) + " of " + FormatCount(total);
}

ListPane::ListPane(std::shared_ptr<ui::List> list, std::shared_ptr<ui::EditableTextLine> field)
    : list_(std::move(list)), field_(std::move(field)) {}

void ListPane::SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) {
  this->x = x;
  this->y = y;
  this->h = h;
  this->w = w;
  layout();
}

void ListPane::layout() {
  list_->SetSize(x, y, shown_ ? std::max<std::int64_t>(h - 1, 0) : h, w);
  // The count keeps its place on the right; the filter gets what is left before it.
  const std::int64_t countWidth = count_.empty() ? 0 : term::DisplayWidth(count_);
  countFits_ = countWidth > 0 && countWidth + 4 <= w;
  const std::int64_t room = countFits_ ? w - countWidth - 1 : w;
  field_->SetSize(x + 1, y + h - 1, 1, std::max<std::int64_t>(room - 1, 0));
}

void ListPane::ShowFilter(bool open, std::string count, std::string note) {
  shown_ = true;
  open_ = open;
  count_ = std::move(count);
  note_ = std::move(note);
  layout();
}

void ListPane::HideFilter() {
  shown_ = false;
  open_ = false;
  note_.clear();
  layout();
}

void ListPane::Draw(const ui::Canvas& canvas) {
  if (!visible) return;
  ui::DrawChild(canvas, *list_);
  if (!shown_ || h <= 0) return;
  const std::int64_t row = y + h - 1;
  if (!note_.empty() && w > 0) {
    std::int64_t line = y;
    for (const ui::GlyphLine& glyphs : ui::WrapText(note_, w)) {
      if (line >= row) break;
      ui::internal::PutGlyphsCut(canvas, x, line++, glyphs, w, style);
    }
  }
  if (countFits_) {
    const std::int64_t countWidth = term::DisplayWidth(count_);
    ui::internal::PutTextCut(canvas, x + w - countWidth, row, count_, countWidth, style);
  }
  canvas.SetContent(x, row, U'/', style);
  if (open_) {
    ui::DrawChild(canvas, *field_);
  } else {
    // Closed, the field keeps the filter the collection was given.
    ui::internal::PutTextCut(canvas, x + 1, row, field_->Text(), field_->W(), style);
  }
}

std::vector<ui::Hint> BookHints() {
  return {{"˄˅ select", "˄˅", 1},
          {"⏎ edit", "⏎", 1},
          {"(esc) close", "(esc)", 0},
          {"(?)help", "(?)", 0}};
}

std::vector<ui::Hint> EditHints() {
  return {{"⏎ save", "⏎", 0}, {"(esc) cancel", "(esc)", 0}};
}

std::vector<ui::Hint> TextAreaHints() {
  return {{"^S save", "^S", 0},
          {"(esc) cancel", "(esc)", 0},
          {"⏎ new line", "⏎ line", 2},
          {"^X editor", "^X", 1}};
}

std::vector<ui::Hint> HelpHints() {
  return {{"˄˅ PgUp PgDn scroll", "˄˅ scroll", 0}, {"other keys close", "others close", 0}};
}

std::vector<ui::Hint> ImportHints() {
  return {{"⏎ submit", "⏎", 0}, {"(esc)close", "(esc)", 0}};
}

std::string WorkingDirectory() {
  std::vector<char> buf(PATH_MAX + 1);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

std::string_view CollectionListSource::MarkAt(std::size_t i) const {
  const collection::BookNumbers& n = c_->ShownNumbers(i);
  if (!n.out) return {};
  const bool overdue = n.due > 0 && today_ && n.due < collection::DayNumber(today_());
  return overdue ? "\u2197!" : "\u2197";
}

ScreenTree NewScreenTree(std::shared_ptr<ui::ListSource> titles, std::string wd,
                         ui::Palette palette) {
  ScreenTree t;
  t.palette = palette;
  t.titles = std::make_shared<ui::List>(std::move(titles), 0);
  t.filterField = ui::NewEditableTextLine("");
  t.listPane = std::make_shared<ListPane>(t.titles, t.filterField);
  // The list's window is the box's inside: one row below the top edge, ending above the bottom
  // edge, two columns in from the left edge and ending before the right one.
  t.menu = ui::NewBox(
      "tomekit", {"˄˅ select", "⏎ edit", "(n)ew", "(i)mport", "(q)uit"},
      {ui::Content{ui::Offsets{.Top = 1, .Bottom = 2, .Left = 2, .Right = 3}, t.listPane}},
      palette.active, false);
  t.menu->SetHints(ListHints());
  t.titles->SetReverseSelection(palette.reverseSelection);
  t.activeBookDetails = ui::NewBookDetails(std::make_shared<const media::Book>());
  t.activeBookDetails->SetReverseSelection(palette.reverseSelection);
  // The same window as the list's: inside the frame, two columns in, with a blank before the
  // right edge.
  t.activeBook = ui::NewBox(
      "book", {"˄˅ select", "⏎ edit", "(esc) close"},
      {ui::Content{ui::Offsets{.Top = 1, .Bottom = 2, .Left = 2, .Right = 3}, t.activeBookDetails},
       // How far down the pane is, on the frame's top edge.
       ui::Content{ui::Offsets{}, std::make_shared<ui::ScrollMark>(t.activeBookDetails)}},
      palette.inactive, false);
  t.activeBook->SetHints(BookHints());
  if (palette.reverseSelection) {
    // Without colours the focus shows only in the bold title and frame: from the first frame on.
    t.menu->SetStyle(palette.active);
    t.activeBook->SetStyle(palette.inactive);
  }
  t.container = ui::NewContainer({ui::Content{ui::Offsets{.Percent = 1}, t.menu},
                                  ui::Content{ui::Offsets{.Percent = 2}, t.activeBook}},
                                 ui::LayoutHorizontalPercent);
  t.wd = std::move(wd);
  t.fileSelector = ui::NewEditableTextLine(t.wd);
  t.fileSelector->ResetCursor(false);
  t.fileSelector->SetStyle(palette.active.Underline());
  t.importProgress = std::make_shared<ui::MessageLine>(false);
  t.importProgress->SetVisible(false);
  t.completions = ui::NewScrollLines();
  t.completions->SetVisible(false);
  // The path and the row below it run from two columns in to a blank before the right edge.
  t.popup = ui::NewBox(
      "import csv file", {"⏎ submit", "(esc)close"},
      {ui::Content{ui::Offsets{.Top = 2, .Left = 2, .Right = 4}, t.fileSelector},
       ui::Content{ui::Offsets{.Top = 3, .Bottom = 4, .Left = 2, .Right = 4}, t.importProgress},
       ui::Content{ui::Offsets{.Top = 3, .Bottom = 4, .Left = 2, .Right = 3}, t.completions}},
      palette.active, false);
  t.popup->SetHints(ImportHints());
  t.popup->SetVisible(false);
  t.errorMessage = ui::NewParagraph("");
  t.errorPopup = ui::NewBox(
      std::string(kErrorTitle), {std::string(kErrorHint)},
      {ui::Content{ui::Offsets{.Top = 1, .Bottom = 2, .Left = 2, .Right = 4}, t.errorMessage}},
      palette.active.Foreground(term::Color::Red).Bold(), false);
  t.errorPopup->SetVisible(false);
  t.errors = std::make_shared<ErrorsToShow>();
  t.exportPath = ui::NewEditableTextLine("");
  t.exportPath->SetStyle(palette.active.Underline());
  t.exportCompletions = ui::NewScrollLines();
  t.exportCompletions->SetVisible(false);
  t.exportPopup = ui::NewBox(
      "export csv file", {"⏎ write", "(esc)close"},
      {ui::Content{ui::Offsets{.Top = 2, .Left = 2, .Right = 4}, t.exportPath},
       ui::Content{ui::Offsets{.Top = 3, .Bottom = 4, .Left = 2, .Right = 3}, t.exportCompletions}},
      palette.active, false);
  t.exportPopup->SetHints({{"⏎ write", "⏎", 0}, {"(esc)close", "(esc)", 0}});
  t.exportPopup->SetVisible(false);
  t.lendName = ui::NewEditableTextLine("");
  t.lendName->SetStyle(palette.active.Underline());
  t.lendCompletions = ui::NewScrollLines();
  t.lendCompletions->SetVisible(false);
  t.lendPopup = ui::NewBox(
      "lend to", {"⏎ lend", "(esc)close"},
      {ui::Content{ui::Offsets{.Top = 2, .Left = 2, .Right = 4}, t.lendName},
       ui::Content{ui::Offsets{.Top = 3, .Bottom = 4, .Left = 2, .Right = 3}, t.lendCompletions}},
      palette.active, false);
  t.lendPopup->SetHints({{"⏎ lend", "⏎", 0}, {"tab name", "tab", 1}, {"(esc)close", "(esc)", 0}});
  t.lendPopup->SetVisible(false);
  t.status = std::make_shared<ui::MessageLine>(true);
  t.status->SetVisible(false);
  t.messageText = ui::NewParagraph("");
  t.messagePopup = ui::NewBox(
      "tomekit", {"any key closes"},
      {ui::Content{ui::Offsets{.Top = 1, .Bottom = 2, .Left = 2, .Right = 4}, t.messageText}},
      palette.active.Bold(), false);
  t.messagePopup->SetVisible(false);
  t.question = ui::NewParagraph("");
  t.questionPopup = ui::NewBox(
      "delete", {"(y)es", "(n)o"},
      {ui::Content{ui::Offsets{.Top = 1, .Bottom = 2, .Left = 2, .Right = 4}, t.question}},
      palette.active.Bold(), false);
  t.questionPopup->SetVisible(false);
  t.helpText = ui::NewScrollLines();
  // The lines' last column is the scroll mark's, before the right edge.
  t.helpPopup = ui::NewBox(
      "keys", {},
      {ui::Content{ui::Offsets{.Top = 1, .Bottom = 2, .Left = 2, .Right = 3}, t.helpText}},
      palette.active.Bold(), true);
  t.helpPopup->SetHints(HelpHints());
  t.helpPopup->SetVisible(false);
  t.statsChart = ui::NewChart();
  t.statsChart->SetStyle(palette.active);
  // With colours the bars stand out from their labels; without, they are the blocks alone.
  if (!palette.reverseSelection)
    t.statsChart->SetBarStyle(palette.active.Foreground(term::Color::Teal));
  t.statsPopup = ui::NewBox(
      "statistics", {},
      {ui::Content{ui::Offsets{.Top = 1, .Bottom = 2, .Left = 2, .Right = 3}, t.statsChart}},
      palette.active.Bold(), false);
  t.statsPopup->SetHints(StatsHints());
  t.statsPopup->SetVisible(false);
  AddHistoryPopup(t, palette);
  return t;
}

void DrawFrame(term::Surface& surface, const ScreenTree& tree) {
  const ui::Canvas screen(surface);
  tree.container->Draw(screen.Sub(tree.container->Bounds()));
  if (tree.status->Visible()) {
    // In place of the book pane's key hints, between its corners; the edge runs on after the text.
    const ui::Box& box = *tree.activeBook;
    const std::int64_t y = box.Y() + box.H() - 1;
    for (std::int64_t x = box.X() + 1; x < box.X() + box.W() - 1; ++x)
      screen.SetContent(x, y, U'─', box.Style());
    tree.status->SetStyle(box.Style());
    ui::DrawChild(screen, *tree.status);
  }
  ui::DrawChild(screen, *tree.popup);
  ui::DrawChild(screen, *tree.exportPopup);
  ui::DrawChild(screen, *tree.lendPopup);
  ui::DrawChild(screen, *tree.historyPopup);
  ui::DrawChild(screen, *tree.questionPopup);
  ui::DrawChild(screen, *tree.statsPopup);
  ui::DrawChild(screen, *tree.helpPopup);
  ui::DrawChild(screen, *tree.messagePopup);
  ui::DrawChild(screen, *tree.errorPopup);
  // The error popup takes every key: no cursor shows through it from a line behind.
  if (tree.errorPopup->Visible()) surface.HideCursor();
  surface.Show();
}

namespace {

// Centred, as wide as the text with the frame and a blank on either side (at least as wide as the
// title and key hint, at most the screen), as high as the text wrapped to that width needs (at
// most the screen less two rows).
void placeCentered(ui::Box& box, const ui::Paragraph& text, std::string_view title,
                   std::string_view hint, term::Size screen) {
  // A title or key hint sits between the corners when the box is its length + 5 wide.
  const std::int64_t least = std::max(term::DisplayWidth(title), term::DisplayWidth(hint)) + 5;
  const std::int64_t widest = std::min(ui::WidestLine(text.Text()), screen.width - 4);
  const std::int64_t w = std::min(std::max(widest + 4, least), screen.width);
  const std::int64_t rows =
      std::clamp<std::int64_t>(text.RowsAt(w - 4), 1, std::max<std::int64_t>(screen.height - 2, 1));
  const std::int64_t h = rows + 2;
  const std::int64_t x = std::max<std::int64_t>((screen.width - w) / 2, 0);
  const std::int64_t y = std::max<std::int64_t>((screen.height - h) / 2, 0);
  box.SetSize(x, y, h, w);
}

}  // namespace

void PlaceErrorPopup(const ScreenTree& tree, term::Size screen) {
  const ErrorsToShow& e = *tree.errors;
  placeCentered(*tree.errorPopup, *tree.errorMessage, ErrorTitle(e), ErrorHint(e), screen);
}

namespace {

// The title and the hint as the errors stand, the popup placed for them, shown.
void showErrorPopup(const ScreenTree& tree, term::Size screen) {
  const ErrorsToShow& e = *tree.errors;
  assert(e.shown > 0);
  tree.errorPopup->SetTitle(ErrorTitle(e));
  tree.errorPopup->SetHints({{std::string(ErrorHint(e)), "", 0}});
  PlaceErrorPopup(tree, screen);
  tree.errorPopup->SetVisible(true);
}

}  // namespace

void ShowError(const ScreenTree& tree, term::Size screen, std::string text) {
  ErrorsToShow& e = *tree.errors;
  if (tree.errorPopup->Visible() && e.shown > 0) {
    e.waiting.push_back(std::move(text));
  } else {
    // A popup hidden by other means has nothing left to show.
    e.waiting.clear();
    e.shown = 1;
    tree.errorMessage->SetText(std::move(text));
  }
  showErrorPopup(tree, screen);
}

bool CloseError(const ScreenTree& tree, term::Size screen) {
  ErrorsToShow& e = *tree.errors;
  if (e.waiting.empty()) {
    e.shown = 0;
    tree.errorPopup->SetVisible(false);
    return false;
  }
  tree.errorMessage->SetText(std::move(e.waiting.front()));
  e.waiting.pop_front();
  ++e.shown;
  showErrorPopup(tree, screen);
  return true;
}

void PlaceQuestionPopup(const ScreenTree& tree, term::Size screen) {
  // The hints as they read in full, not as the box last fitted them to its old width.
  placeCentered(*tree.questionPopup, *tree.question, "delete",
                ui::FitHints(tree.questionPopup->Hints(), screen.width), screen);
}

void AskQuestion(const ScreenTree& tree, term::Size screen, std::string title, std::string text,
                 std::vector<ui::Hint> hints) {
  tree.questionPopup->SetTitle(std::move(title));
  tree.questionPopup->SetHints(std::move(hints));
  tree.question->SetText(std::move(text));
  PlaceQuestionPopup(tree, screen);
  tree.questionPopup->SetVisible(true);
}

void PlaceStatus(const ScreenTree& tree, term::Size screen) {
  // Where the box's hints are: from two columns in to the cell before the right corner.
  const ui::Box& box = *tree.activeBook;
  tree.status->SetSize(box.X() + 2, box.Y() + box.H() - 1, 1,
                       std::max<std::int64_t>(box.W() - 3, 0));
  placeCentered(*tree.messagePopup, *tree.messageText, tree.messagePopup->Title(),
                ui::FitHints(tree.messagePopup->Hints(), INT64_MAX), screen);
}

void ShowMessage(const ScreenTree& tree, term::Size screen, std::string title, std::string text,
                 std::vector<ui::Hint> hints) {
  tree.messageText->SetText(std::move(text));
  tree.messagePopup->SetTitle(std::move(title));
  tree.messagePopup->SetHints(std::move(hints));
  PlaceStatus(tree, screen);
  tree.messagePopup->SetVisible(true);
}

void ShowStatus(const ScreenTree& tree, term::Size screen, ui::Message message, std::string title) {
  tree.status->SetMessage(std::move(message));
  tree.status->SetVisible(false);
  tree.messagePopup->SetVisible(false);
  if (tree.status->Fits()) {
    tree.status->SetVisible(true);
    return;
  }
  const std::string& text = tree.status->Text();
  // Without the blanks the edge would have given it.
  ShowMessage(tree, screen, std::move(title), text.substr(1, text.size() - 2),
              {{"any key closes", "", 0}});
}

void HideStatus(const ScreenTree& tree) {
  tree.status->SetVisible(false);
  tree.messagePopup->SetVisible(false);
}

void PlaceHelpPopup(const ScreenTree& tree, term::Size screen) {
  // The frame, a blank column before the lines and the mark's column after them; at least as wide
  // as the hints in full.
  const std::int64_t least = term::DisplayWidth(ui::FitHints(HelpHints(), INT64_MAX)) + 5;
  const std::int64_t w =
      std::min(std::max(tree.helpText->WidthUnwrapped() + 3, least), screen.width);
  const std::int64_t h = std::min(tree.helpText->RowsAt(w - 3) + 2, screen.height);
  const std::int64_t x = std::max<std::int64_t>((screen.width - w) / 2, 0);
  const std::int64_t y = std::max<std::int64_t>((screen.height - h) / 2, 0);
  tree.helpPopup->SetSize(x, y, h, w);
}

namespace {

// At its place where the screen has room; otherwise as wide as the screen less a column on either
// side, moved left as far as that needs, and as high as the screen allows. The names listed take
// the rows from the progress's row down: the popup grows by the rows they need beyond that one.
void placePathPopup(ui::Box& box, const ui::ScrollLines& names, term::Size screen) {
  const std::int64_t w = std::max<std::int64_t>(std::min(kPopupW, screen.width - 2), 0);
  const std::int64_t x = std::clamp<std::int64_t>(screen.width - w - 1, 0, kPopupX);
  const std::int64_t rows = names.Visible() ? std::max<std::int64_t>(names.RowsAt(w - 3), 1) : 1;
  const std::int64_t h = std::max<std::int64_t>(std::min(kPopupH - 1 + rows, screen.height), 0);
  const std::int64_t y = std::clamp<std::int64_t>(screen.height - h, 0, kPopupY);
  box.SetSize(x, y, h, w);
}

}  // namespace

void PlaceImportPopup(const ScreenTree& tree, term::Size screen) {
  placePathPopup(*tree.popup, *tree.completions, screen);
}

void PlaceExportPopup(const ScreenTree& tree, term::Size screen) {
  placePathPopup(*tree.exportPopup, *tree.exportCompletions, screen);
}

void PlaceLendPopup(const ScreenTree& tree, term::Size screen) {
  placePathPopup(*tree.lendPopup, *tree.lendCompletions, screen);
}

namespace {

// The line and its candidates' row as a completion of the text before the cursor leaves them.
bool takeCompletion(ui::EditableTextLine& line, ui::ScrollLines& candidates,
                    const complete::Completion& done, bool listCandidates) {
  const std::u32string& chars = line.Characters();
  const auto at = static_cast<std::size_t>(line.CursorPos());
  const std::u32string_view all(chars);
  const std::u32string before = term::DecodeUTF8Escaped(done.text);
  const bool changed = before.size() != at;
  if (changed) {
    line.SetText(term::EncodeUTF8Escaped(before + std::u32string(all.substr(at))));
    line.ResetCursor(true);
    line.MoveCursor(static_cast<std::int64_t>(before.size()));
  }
  std::vector<std::string> shown;
  if (!changed && listCandidates) shown = done.candidates;
  candidates.SetVisible(!shown.empty());
  candidates.SetLines(std::move(shown));
  return changed;
}

std::string beforeCursor(const ui::EditableTextLine& line) {
  const std::u32string_view all(line.Characters());
  return term::EncodeUTF8Escaped(all.substr(0, static_cast<std::size_t>(line.CursorPos())));
}

}  // namespace

bool CompleteInPath(ui::EditableTextLine& line, ui::ScrollLines& candidates, std::string_view home,
                    bool listCandidates) {
  return takeCompletion(line, candidates, complete::CompletePath(beforeCursor(line), home),
                        listCandidates);
}

bool CompleteInName(const ScreenTree& tree, const std::vector<std::string_view>& names,
                    bool listCandidates) {
  return takeCompletion(*tree.lendName, *tree.lendCompletions,
                        complete::CompleteName(beforeCursor(*tree.lendName), names),
                        listCandidates);
}

bool CompleteInPath(const ScreenTree& tree, std::string_view home, bool listCandidates) {
  return CompleteInPath(*tree.fileSelector, *tree.completions, home, listCandidates);
}

}  // namespace tomekit::app
